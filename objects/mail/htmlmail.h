#pragma once

// The HTML body of one mail in memory: its img tags and their src values, the turning of local
// picture files into "cid:" references for sending, and the writing of a received mail's embedded
// pictures to files the body can show.
//
// Bodies are scanned whole. Only regular, readable files whose content is a picture become "cid:"
// references, so a body cannot make the sender attach any other file. Received parts are written
// under names of our own into a private folder of the viewer: a part's stored name never chooses
// where a file goes.

#include "objects/bizobject.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class QUrl;

class CHTMLMAIL : public kmcrm::BizObject
{
public:
    explicit CHTMLMAIL(abc::Context &context);
    ~CHTMLMAIL() override;

    // Upper-case copy of the body, character for character (positions match EMAILBODY).
    QString EMAILBODY_UPPER;
    QString EMAILBODY;
    qsizetype CURRENTPOSITION = 0;
    qsizetype EMAILBODYLEN = 0;

    struct Tag {
        QString NAME; // upper case
        QString LINESTR; // the tag's text in its own case
        QString OID;
    };
    // In NAME order.
    std::vector<Tag> ALLTAGQ;
    struct Attribute {
        QString SOID; // the tag's OID
        QString ATTRNAME; // upper case
        QString ATTRIBUTE;
    };
    // In SOID, ATTRNAME order.
    std::vector<Attribute> ATTRIBUTEQ;
    // The picture files SHOWEMBEDDEDIMAGES wrote.
    QStringList CIDIMAGEFILEQ;

    // A local picture that MAKECIDREFS referred to as "cid:" + CID: the sender attaches PATH under
    // that id.
    struct EmbeddedFile {
        QString CID;
        QString PATH;
    };
    std::vector<EmbeddedFile> CIDFILES;

    // Adds every tag that starts with `openText` (any case) and ends with `closeText`.
    void PARSETAGS(const QString &openText, const QString &tagName, const QString &closeText);
    // Adds the value of the attribute of every tag named `tagName`: after name= or name =, in double
    // or single quotes, or unquoted up to a blank or the tag's end.
    void PARSEATTRIBUTES(const QString &tagName, const QString &attributeName);
    // Turns the src values of the img tags that name local picture files into "cid:" references and
    // lists those files in CIDFILES.
    void MAKECIDREFS();
    // What every sender does with an HTML body: its local pictures become "cid:" references and
    // their files are added to `embedded`. The body unchanged when it names no local picture.
    QString EMBEDPICTURES(const QString &html, QStringList &embedded);
    // The HTML body as upper-case plain text for word searches: tags removed, line breaks turned
    // into blanks, table cells ended by a tab, the common entities decoded. Cut at `size`.
    static QString HTMLTOTEXT(const QString &html, qint64 size);
    // One element operation over the whole text (cut at `size`), returned in upper case: mode 2
    // drops the attributes of every paired `tagName`, 3 unwraps bare paired tags, 4 unwraps them
    // and puts the first `count` characters of `replacement` after the content, 101 removes the
    // single tag, 103 with an empty name removes every tag. A blank text comes back unchanged.
    static QString REPLACEHTMLELEMENT(const QString &text, const QString &replacement, const QString &tagName,
        std::int16_t mode, std::int16_t count, qint64 size);
    // The part from "<BODY" to "</BODY>"; the text unchanged when it has not both.
    static QString GETBODYPART(const QString &html);
    // Writes the embedded pictures of a received mail (source 0 the e-mail centre, 1 the personal
    // mailbox) into a private folder made in `folder` (the user's private temporary folder when
    // blank) and returns the body with its "cid:" references pointing at them.
    QString SHOWEMBEDDEDIMAGES(
        const QString &html, const QString &messageOid, const QString &folder, std::uint8_t source);
    // Deletes the files SHOWEMBEDDEDIMAGES wrote, and their folder.
    void DELETEIMAGEFILES();
    // The picture a shown body refers to: a file SHOWEMBEDDEDIMAGES wrote (by path or file URL) or
    // a part by its "cid:" name; empty for anything else. A viewer that loads nothing else serves
    // the pictures from here.
    QByteArray imageFor(const QUrl &name) const;

    // True when `path` names a regular, readable file whose content is a GIF, PNG, JPEG, BMP,
    // TIFF, ICO or WebP picture.
    static bool isLocalImageFile(const QString &path);
    // The local file a src value names ("file:///..." or an absolute path), or empty for a web
    // address, another host's file or anything else.
    static QString localPath(const QString &src);

private:
    QString m_imageDir;
    QHash<QString, QByteArray> m_byPath;
    QHash<QString, QByteArray> m_byCid;
};

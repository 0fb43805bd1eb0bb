#pragma once

#include <QString>

#include <cstdint>
#include <functional>

class QTextDocument;
class QWidget;

// Printing and showing one stored mail outside its window. An HTML mail gets a short head (To,
// From, Sent, Subject) put into its page: "Open" (action 1) writes a cleaned copy into the user's
// private folder and hands it to the desktop; "Print" (action 2) prints the program's own rendering.
// A plain-text mail goes to the mail report of its store.
void PrintEmailMessage(std::int16_t store, std::int16_t action, const QString &messageOid, QWidget *parent = nullptr);

struct MailHead {
    QString to;
    QString from;
    QString sent;
    QString subject;
};
// The head as a paragraph, its values escaped so that they stay text.
QString mailHeadHtml(const MailHead &head);
// Puts the head into the page: after "<BODY>" or the end of a "<BODY ...>" tag of a text that has
// "<HTML>", else in front of it (tags in any case).
QString insertMailHead(const QString &html, const QString &head);
// A copy of a page that a browser may open (net::HtmlCleaner): nothing in it loads anything by
// itself; "cid:" pictures, inline raster pictures and links to click remain.
QString browserSafeHtml(const QString &html);

// Prints a rendered mail; by default asks for the printer. Tests replace it.
using MailPrinter = std::function<void(QTextDocument &document, QWidget *parent)>;
MailPrinter setMailPrinter(MailPrinter printer);

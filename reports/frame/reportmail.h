#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;

// Report e-mail: the previewer's page list made into one PDF and handed, attached, to the user's
// own mail program, whose compose window the user sends from.

// Opens "Email Report in PDF Format" for the page list file and returns when it closes.
// `kind` is kept for callers; every kind makes the same PDF.
void RPTTOEMAIL(const QString &kind, const QString &pagelist);

// The mail program: the "xdg-email" program setting when made, else the one beside the program,
// else /usr/bin/xdg-email. Empty when none is there.
QString mailProgramPath();

// Hands the PDF to the mail program: subject "Report", the recipients ("a@x, b@y"). An empty
// text when the mail program took it, else what to tell the user.
QString sendReportWithMailProgram(const QString &pdf, const QString &recipients);

class RpttoEmail : public QDialog
{
public:
    RpttoEmail(const QString &kind, const QString &pagelist, QWidget *parent = nullptr);

    // The OK button's work; true when the window closes.
    bool takeOk();
    QLineEdit *pdfName() const { return m_pdf; }
    QLineEdit *sendTo() const { return m_to; }
    QString status() const;

private:
    QString m_pagelist;
    QLineEdit *m_pdf = nullptr;
    QLineEdit *m_to = nullptr;
    QLabel *m_status = nullptr;
};

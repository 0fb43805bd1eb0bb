#pragma once

#include "objects/mail/mailsvr.h"
#include "platform/rt/text.h"

#include <cstdint>

// The SMTP send service: one message to one SMTP server, for every library that sends single mails.

// The request and answer record of SENDEMAILSMTP (in: set by the caller; out: set by the service).
struct SENDSMTPGRP {
    std::int16_t SENDTYPE = 0; // not read
    std::int32_t SENDEVENT = 0; // not read
    std::int16_t SHOWPROGRESS = 0; // 0: the send window stays hidden
    rt::Text<500> ERRSTR; // out: blank after a send, else "<10 digits>*<server reply>*<error text>"
    std::int32_t SERVERERRORNUM = 0; // out: the server's reply number for the failure
    rt::Text<255> SERVERERRORDESC; // out: the server's reply text
    std::int32_t NETTALKERRORNUM = 0; // out: our error code (platform/net SmtpError)
    rt::Text<255> NETTALKERRORDESC; // out: its text
    std::int16_t RETSTATUS = 0; // out: 0 sent, 1 failed
    // out: 1 when a failed mail certainly did not reach the server (net::SmtpResult::undelivered), so
    // it may go again; 0 when sent or when the server may have it.
    std::int16_t UNDELIVERED = 0;
    rt::Text<100> SMTP_SERVER; // its first 80 characters
    std::int32_t SMTP_PORT = 0; // its low 16 bits
    rt::Text<200> FROMADDR;
    // The recipient lists go whole: a list cut at its width would drop recipients without a word.
    rt::Text<100000> TOADDR;
    rt::Text<255> SUBJECT;
    rt::Text<100000> CC;
    rt::Text<100000> BCC;
    rt::Text<10000> ATTACHMENT; // paths separated by ", "
    rt::Text<10000> EMBEDLIST; // image paths separated by ", "
    rt::Text<40> REPLYTO;
    rt::Text<100> ORGANIZATION;
    rt::Text<100> SMTP_USER; // blank: no authentication
    rt::Text<40> SMTP_PASSWORD;
    rt::Text<60000> TEXTBODY;
    rt::Text<60000> HTMLBODY; // blank: a plain-text mail
    rt::Text<20> CHARSET; // blank: the CRM option MIMETEXTCHARSET
    std::int16_t SMTP_SSL = 0; // the account's SMTP_SSL: non-zero is TLS from the first byte
    // Set by fillSmtpAccount when the account's password cannot be opened on this workstation: the
    // send then fails with it rather than log in with no password.
    QString passwordProblem;
};

// The account half of every request: server, port, TLS and organisation of `account`, and its
// login when the account authenticates (SMTP_AUTH 1); blank otherwise.
void fillSmtpAccount(SENDSMTPGRP &request, const CMAILSVROBJ &servers, const CMAILSVROBJ::Entry &account);
// Loads the user's default account (telling why there is none when `showMessages` is 1) and fills
// the account half of `request` from it. False when the user has no default account, and, when
// `showMessages` is 1, when its password cannot be opened (which is then shown).
bool defaultSmtpAccount(abc::Context &db, CVQXSYSTEM &system, std::uint8_t showMessages, SENDSMTPGRP &request);

// Sends the message and fills the answer fields. The transfer runs on a worker while the "Sending
// Email" window (hidden when SHOWPROGRESS is 0) keeps the program alive; returns when it is done.
void SENDEMAILSMTP(SENDSMTPGRP &mail);

// The ERRSTR text of a failure.
QString sendErrorString(
    std::int32_t serverErrorNum, std::int32_t errorNum, const QString &serverText, const QString &errorText);

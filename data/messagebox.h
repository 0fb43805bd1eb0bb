#pragma once

#include <QString>

#include <functional>

namespace kmdata {

// How the data library shows a box: a title (blank for none), the text with "|" as line breaks, and
// whether it has the information icon. The box has an OK button only.
struct MessageBox {
    QString title;
    QString text;
    bool informationIcon = true;
};
using MessagePresenter = std::function<void(const MessageBox &)>;

// Installs the presenter (the program's message service, or a test's recorder); returns the old one.
MessagePresenter setMessagePresenter(MessagePresenter presenter);
void showMessage(const MessageBox &box);

} // namespace kmdata

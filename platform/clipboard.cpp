/*
 * Asks Qt for the clipboard afresh on each call and keeps no pointer, so without a QGuiApplication
 * a text set is dropped and reading gives an empty string.
 */
#include "platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace tilvana {
namespace {

// QGuiApplication::clipboard() must only be asked for inside a QGuiApplication.
QClipboard* system_clipboard() {
    // The cast gives null both for no application and for a plain QCoreApplication.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
    return QGuiApplication::clipboard();
}

}  // namespace

bool SystemClipboard::available() const { return system_clipboard() != nullptr; }

void SystemClipboard::set_text(const QString& text) {
    if (QClipboard* clipboard = system_clipboard()) clipboard->setText(text);
}

QString SystemClipboard::text() const {
    QClipboard* clipboard = system_clipboard();
    return clipboard ? clipboard->text() : QString();
}

}  // namespace tilvana

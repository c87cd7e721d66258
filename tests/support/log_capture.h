/*
 * Qt accepts only a plain function as message handler, so a static one reaches the living object
 * through a shared pointer and adds matching warnings to its list. Other messages are dropped, not
 * passed to the earlier handler, which returns on destruction.
 */
#pragma once
// Collects the warnings of one log category while it exists.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace tilvana::test {

class LogCapture {
public:
    explicit LogCapture(QByteArray category) : _category(std::move(category)) {
        // Set before the handler goes in, so it has an object from the first message on.
        _active = this;
        _previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() {
        qInstallMessageHandler(_previous);
        _active = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList warnings;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (_active && type == QtWarningMsg && _active->_category == context.category)
            _active->warnings.append(message);
    }

    static inline LogCapture* _active = nullptr;
    QByteArray _category;
    QtMessageHandler _previous = nullptr;
};

}  // namespace tilvana::test

#include "platform/share_sheet.h"

#ifdef Q_OS_ANDROID
#include <QCoreApplication>
#include <QJniObject>
#endif

namespace tilvana {

#ifdef Q_OS_ANDROID

namespace {

// The app's activity; invalid when Qt runs without one (a service), where no chooser can start.
QJniObject activity() {
    if (!QNativeInterface::QAndroidApplication::isActivityContext()) return {};
    return QJniObject(QNativeInterface::QAndroidApplication::context());
}

}  // namespace

bool SystemShareSheet::available() const { return activity().isValid(); }

// new Intent(ACTION_SEND).setType("text/plain").putExtra(EXTRA_TEXT, text), wrapped in
// Intent.createChooser(intent, title) and started from the activity. QJniObject clears any Java
// exception a call raises, so a missing class or method only leaves an invalid object behind.
void SystemShareSheet::share(const QString& text, const QString& chooser_title) {
    const QJniObject context = activity();
    if (!context.isValid()) return;
    const char* intent_class = "android/content/Intent";
    const QJniObject action =
        QJniObject::getStaticObjectField(intent_class, "ACTION_SEND", "Ljava/lang/String;");
    const QJniObject extra_text =
        QJniObject::getStaticObjectField(intent_class, "EXTRA_TEXT", "Ljava/lang/String;");
    if (!action.isValid() || !extra_text.isValid()) return;
    QJniObject intent(intent_class, "(Ljava/lang/String;)V", action.object<jstring>());
    if (!intent.isValid()) return;
    intent.callObjectMethod("setType", "(Ljava/lang/String;)Landroid/content/Intent;",
                            QJniObject::fromString(QStringLiteral("text/plain")).object<jstring>());
    intent.callObjectMethod("putExtra",
                            "(Ljava/lang/String;Ljava/lang/String;)Landroid/content/Intent;",
                            extra_text.object<jstring>(),
                            QJniObject::fromString(text).object<jstring>());
    const QJniObject chooser = QJniObject::callStaticObjectMethod(
        intent_class, "createChooser",
        "(Landroid/content/Intent;Ljava/lang/CharSequence;)Landroid/content/Intent;",
        intent.object(), QJniObject::fromString(chooser_title).object<jstring>());
    if (!chooser.isValid()) return;
    context.callMethod<void>("startActivity", "(Landroid/content/Intent;)V", chooser.object());
}

#else

bool SystemShareSheet::available() const { return false; }
void SystemShareSheet::share(const QString&, const QString&) {}

#endif

}  // namespace tilvana

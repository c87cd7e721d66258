// The floor first_frame_bench measures the game against: a bare Qt Graphics View window, one
// rectangle and one text on a scene, nothing else. `bare_window [--size WxH]`.

#include <QApplication>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QSize size(720, 1280);
    const QStringList args = QCoreApplication::arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--size"));
    if (at >= 0 && at + 1 < args.size()) {
        const QStringList wh = args[at + 1].split(QLatin1Char('x'));
        if (wh.size() == 2) size = QSize(wh[0].toInt(), wh[1].toInt());
    }
    QGraphicsScene scene(QRectF(QPointF(0, 0), QSizeF(size)));
    scene.addRect(QRectF(40, 40, size.width() - 80, size.height() / 3.0), Qt::NoPen, QColor(0x272c3d));
    scene.addSimpleText(QStringLiteral("Tilvana"))->setPos(60, 60);
    QGraphicsView view(&scene);
    view.setFrameShape(QFrame::NoFrame);
    view.setBackgroundBrush(QColor(0x1c202e));
    view.resize(size);
    view.show();
    return app.exec();
}

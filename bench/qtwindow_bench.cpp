// The baseline of bench/coldstart.py: a bare Qt window, started as the browser is, that shows one
// label in the colours of the demo's first page, prints "painted" with the wall-clock time in
// milliseconds once it has first painted, and stays up until it is killed.

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

namespace {

// Marks the first paint of the label; the time is written once the paint has ended.
class FirstPaint : public QObject {
  public:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, [] {
                std::printf("painted %lld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
                std::fflush(stdout);
            });
        }
        return QObject::eventFilter(object, event);
    }

  private:
    bool seen_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setStyleSheet(QStringLiteral("background: #F4F6F8"));
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(QStringLiteral("Stock Keeper"), &window);
    // The same colours as the demo's sign-in page, so that one pixel test finds either.
    label->setStyleSheet(
        QStringLiteral("background: #0B4F8A; color: #FFFFFF; font-size: 24px; padding: 12px"));
    layout->addWidget(label);
    layout->addStretch();
    FirstPaint firstPaint;
    label->installEventFilter(&firstPaint);
    // As the browser does without a window manager: the whole screen.
    if (QScreen* screen = QGuiApplication::primaryScreen()) window.setGeometry(screen->availableGeometry());
    window.showMaximized();
    return app.exec();
}

// melotir: the control program of the picture-engraving machine.

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Мелотир-2-1"));
    window.show();
    return app.exec();
}

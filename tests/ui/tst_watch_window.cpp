// "Параметры → Наблюдение по сети...": the dialog turns the status page on,
// the status bar says where it is, the page answers with the key the dialog
// shows and follows the window's job; the choices stay in History.ini and the
// key in a file only its owner reads. A port another program holds is said
// in words in the status bar, and the job goes on without the page.

#include <QAction>
#include <QDialogButtonBox>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/watch_settings.h"
#include "ui/main_form.h"
#include "ui/russian_qt.h"
#include "ui/watch_dialog.h"
#include "ui_support.h"

using namespace melotir;
using namespace melotir::test;

namespace {

// A socket listening on a free port of 127.0.0.1; its port.
int listenOnFreePort(std::uint16_t& port) {
    // The port field stays zero from the empty braces, so bind lets the system pick a free port,
    // which is known only once getsockname reads it back below.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 4);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    // The caller owns the descriptor, and the port stays taken until it is closed.
    return fd;
}

// GET `target` from 127.0.0.1:port; the whole answer ("" when none came).
std::string get(std::uint16_t port, const std::string& target) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Stays empty when the connection is refused, so a caller's check on the status line fails
    // instead of hanging.
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // "Connection: close" asks the server to hang up after answering; the read loop below
        // relies on that to end, as it doesn't parse a content length.
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[4096];
        pollfd p{fd, POLLIN, 0};
        // The 20 seconds limit each wait for more bytes, not the whole answer; on a timeout,
        // whatever has arrived so far is returned.
        while (::poll(&p, 1, 20000) > 0) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            answer.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return answer;
}

QLabel* watchNote(T_FormMain& form) { return named<QLabel>(form, "WatchNote"); }

}  // namespace

// Qt Test runs each private slot as a test, with initTestCase first. Both tests build their own
// ProgramTree, window and port, so neither depends on settings the other saved.
class WatchWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(InstallRussianQtTexts()); }

    void theDialogTurnsThePageOnAndThePageFollowsTheJob() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        QVERIFY2(!watchNote(*form)->isVisible(), "off until the operator turns it on");

        // Listening and closing at once yields a port number that was just free, and releases it
        // so that the page itself can bind it.
        std::uint16_t port = 0;
        ::close(listenOnFreePort(port));
        QString shownAddress;
        // The handler is set before the action is triggered, because it has to work inside the
        // dialog while trigger() is still running. A failed QVERIFY in it leaves only the lambda;
        // the checks after trigger() still run.
        onNextModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<TWatchDialog*>(modal);
            QVERIFY(dialog);
            named<QCheckBox>(*dialog, "PageOn")->setChecked(true);
            named<QSpinBox>(*dialog, "PortEdit")->setValue(port);
            named<QRadioButton>(*dialog, "LocalOnly")->setChecked(true);
            named<QLineEdit>(*dialog, "MachineEdit")->setText(QStringLiteral("Станок у окна"));
            // Read after the port and the local choice are set, since the address is expected to
            // carry both, and before OK, so the key must already be on show by then.
            shownAddress = named<QPlainTextEdit>(*dialog, "AddressText")->toPlainText();
            QVERIFY(!named<QLabel>(*dialog, "QrImage")->pixmap().isNull());
            const QString problem = windowPictureProblem(dialog, QStringLiteral("watch_dialog"));
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        action(*form, "WatchDlg")->trigger();

        const QString prefix = QStringLiteral("http://127.0.0.1:%1/?key=").arg(port);
        QVERIFY2(shownAddress.startsWith(prefix), qPrintable(shownAddress));
        // Everything after the prefix is taken as the key, so the length check of 32 also shows
        // that nothing follows it in the address.
        const std::string key = shownAddress.mid(prefix.size()).toStdString();
        QCOMPARE(key.size(), std::size_t{32});
        QCOMPARE(watchNote(*form)->text(), QStringLiteral("Наблюдение: http://127.0.0.1:%1").arg(port));
        QVERIFY2(!watchNote(*form)->text().contains(QString::fromStdString(key)), "the key is not shown in the window");

        StandInJob job(*form);
        QVERIFY(job.start(200));
        job.execute(50);
        // get() blocks this thread without running its event loop, so the page has to answer
        // without help from the window's thread.
        const std::string answer = get(port, "/status.json?key=" + key);
        // rfind with position 0 looks only at the start, so this reads "begins with".
        QVERIFY2(answer.rfind("HTTP/1.1 200", 0) == 0, answer.c_str());
        QVERIFY2(answer.find("\"state\":\"engraving\"") != std::string::npos, answer.c_str());
        QVERIFY2(answer.find("\"executed\":50") != std::string::npos, answer.c_str());
        QVERIFY2(answer.find("\"machine\":\"Станок у окна\"") != std::string::npos, answer.c_str());
        // The same request without the key must be refused, even while the page is serving.
        QVERIFY(get(port, "/status.json").rfind("HTTP/1.1 401", 0) == 0);

        // Loaded afresh from the program's folder, so this checks what reached the disk and not
        // what the window remembers.
        const WatchSettings kept = LoadWatchSettings(tree.bin());
        QVERIFY(kept.page);
        QCOMPARE(kept.port, static_cast<std::int32_t>(port));
        QCOMPARE(kept.machine, std::string("Станок у окна"));
        struct stat info {};
        QCOMPARE(::stat((tree.bin() + "watch.key").c_str(), &info), 0);
        // The mask drops the file type bits and leaves the permissions: read and write for the
        // owner, nothing for others.
        QCOMPARE(info.st_mode & 0777, 0600u);
    }

    void aPortInUseIsSaidAndTheJobGoesOn() {
        ProgramTree tree;
        std::uint16_t port = 0;
        // Held open until the end of the test, so the port is still taken when the window tries to
        // start the page.
        const int holder = listenOnFreePort(port);
        WatchSettings settings;
        settings.page = true;
        settings.port = port;
        // Saved before the window opens, because here the page is started from the kept settings
        // and not through the dialog.
        QVERIFY(SaveWatchSettings(tree.bin(), settings));
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        QCOMPARE(watchNote(*form)->text(),
                 QStringLiteral("Страница наблюдения не запущена: порт %1 уже занят другой программой").arg(port));
        StandInJob job(*form);
        QVERIFY(job.start(20));
        job.execute(20);
        job.execute(20);
        // Runs the event loop until sending ends or the wait times out; lastJobEnd is read only
        // after that.
        QTRY_VERIFY(!form->jobController().status().sending);
        QVERIFY(form->jobController().status().lastJobEnd.finished);
        // The busy port must be told in the status bar alone, with no message box to stop the
        // operator.
        QVERIFY(prompts.messages.empty());
        ::close(holder);
    }
};

QTEST_MAIN(WatchWindowTest)
#include "tst_watch_window.moc"

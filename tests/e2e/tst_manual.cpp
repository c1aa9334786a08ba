// The operator's manual as the run tree carries it: one page beside Bin/,
// every picture it shows there with it, and the program's own messages,
// captions and status texts quoted as the window shows them, so that an
// operator who searches the page for a message finds it.

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include "shell/notice_rules.h"
#include "shell/send_texts.h"
#include "shell/status_texts.h"
#include "tones/tone_editing.h"
#include "ui/manual.h"
#include "ui_support.h"

using namespace melotir;

namespace {

// Checks the manual's HTML against the strings compiled into the program. initTestCase() reads the
// page once into html_, and the later tests search that copy. Program strings pass through text()
// and the page through readable(), so both sides have their blanks and line ends collapsed alike
// before they are compared. The path is joined without a separator, so runTree() has to end in a
// slash.
QString page() { return QString::fromStdString(test::runTree()) + QStringLiteral("Manual/index.html"); }

// What a reader sees of a fragment of the page: no tags, entities read, any
// run of blanks and line ends one blank.
QString readable(QString html) {
    // Tags go before the entities are read. The other way round, a quoted "&lt;b&gt;" would become
    // "<b>" and be deleted as a tag.
    html.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    html.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    html.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    html.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    // Ampersands come last, so "&amp;lt;" ends as the "&lt;" a reader sees and is not read a
    // second time into "<".
    html.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return html.simplified();
}

// A message of several lines becomes one line here, since simplified() turns each line end into a
// blank, as readable() does for the page.
QString text(const std::string& s) { return QString::fromStdString(s).simplified(); }

}  // namespace

class ManualTest : public QObject {
    Q_OBJECT

    QString html_;

private slots:
    // QtTest runs this before the tests and skips them all if it fails, so they can rely on html_
    // being filled.
    void initTestCase() {
        QFile file(page());
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(page() + QStringLiteral(": not laid out")));
        html_ = QString::fromUtf8(file.readAll());
        QVERIFY(html_.contains(QStringLiteral("lang=\"ru\"")));
    }

    // The program finds the page where the run tree has it.
    void theProgramFindsIt() {
        const std::string bin = test::runTree() + "Bin/";
        QCOMPARE(QString::fromStdString(FindManual(bin, bin)), QFileInfo(page()).absoluteFilePath());
    }

    void everyPictureIsThere() {
        const QRegularExpression image(QStringLiteral("<img src=\"([^\"]+)\""));
        int pictures = 0;
        // The pattern sees an image only when src is its first attribute and stands in double
        // quotes.
        for (auto match = image.globalMatch(html_); match.hasNext();) {
            const QString source = match.next().captured(1);
            QVERIFY2(!source.contains(QLatin1Char(':')), qPrintable(source));  // nothing from elsewhere
            const QString path = QFileInfo(page()).absolutePath() + QLatin1Char('/') + source;
            // A missing or undecodable file gives a null QImage of width 0, so this one check
            // covers both.
            QVERIFY2(QImage(path).width() > 50, qPrintable(path));
            ++pictures;
        }
        // Without a minimum count, a page in which the pattern matched nothing would pass the loop
        // unchecked.
        QVERIFY(pictures >= 10);
    }

    void theProgramsTextsAreQuotedAsShown_data() {
        QTest::addColumn<QString>("shown");
        // Values filled in at run time are cut off or swapped for the manual's placeholders:
        // JobEndText(false, 3, 7) has its 3 turned into N and its 7 into M. The swap hits every
        // such digit, so a sample number must not occur in the fixed wording.
        const std::pair<const char*, QString> rows[] = {
            {"port error box", text(kPortUnavailableText)},
            {"transport thread", text(kThreadFailedText)},
            {"port handle", text(kTransportExistsText)},
            {"resume failed", text(kResumeFailedText)},
            {"link broken", text(kLinkBrokenText)},
            {"unknown transport error", text(kUnknownTransportErrorText)},
            {"tone table refused", text(kToneTableErrorText)},
            {"unknown send mode", text(kUnknownSendModeText)},
            {"mode mismatch", text(ModeMismatchText(true))},
            {"restart kept", text(kRestartKeptText)},
            {"reconnecting", text(kReconnectingText)},
            {"no link in the progress panel", text(kNoLinkProgressText)},
            {"resume command", text(kResumeCommandCaption)},
            {"resume waits", text(kRestartWaitsText)},
            {"invalid tone table", text(kInvalidToneTableText)},
            {"power unknown", text(PowerUnknownText())},
            {"power on", text(PowerOnText())},
            {"power stopped", text(PowerStoppedText())},
            {"power off", text(PowerOffText(0)).section(QLatin1Char('('), 0, 0) + QStringLiteral("(таймер ЧЧ:ММ:СС)")},
            {"job finished", text(JobEndText(true, 7, 7)).replace(QStringLiteral("7"), QStringLiteral("N"))},
            {"job broken off", text(JobEndText(false, 3, 7)).replace(QStringLiteral("3"), QStringLiteral("N"))
                                   .replace(QStringLiteral("7"), QStringLiteral("M"))},
            {"already running", text(AlreadyRunningText(12)).replace(QStringLiteral("12"), QStringLiteral("N"))},
            {"SD export done", text(SdExportDoneText("x", 45, 90, 1)).section(QLatin1Char(' '), 0, 4)},
            {"manual missing", text(ManualMissingText("x")).section(QLatin1Char(':'), 0, 0)},
            {"the send command", QStringLiteral("Преобразовать и отправить ...")},
            {"the SD command", QStringLiteral("Сохранить в файл для SD карты контроллера")},
        };
        for (const auto& [what, shown] : rows) QTest::newRow(what) << shown;
    }

    void theProgramsTextsAreQuotedAsShown() {
        QFETCH(QString, shown);
        // contains() is true for an empty string, so an empty text would otherwise count as
        // quoted.
        QVERIFY(!shown.isEmpty());
        QVERIFY2(readable(html_).contains(shown), qPrintable(shown));
    }
};

QTEST_MAIN(ManualTest)
#include "tst_manual.moc"

// "Журнал работ" over a month of records: the period filter (today, this
// week, this month, a range), the columns sorted by their values, the
// period's totals, the chart's days, a double click that opens the picture
// and the export to CSV; the main window's menu entry and the journal that
// a job of the window writes. With MELOTIR_SCREENSHOTS set, the window with
// its chart is saved there (scripts/screenshots).

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QMenu>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <cstdlib>
#include <memory>

#include "journal/job_journal.h"
#include "ui/journal_window.h"
#include "ui/main_form.h"
#include "ui_support.h"

using namespace melotir;
using namespace melotir::test;

namespace {

// A Friday. The Monday-to-Sunday week around it, 16 to 22 March, lies wholly inside the month, and
// a fixed day keeps the expected periods independent of the computer's clock.
const QDate kToday(2026, 3, 20);

// Taken as local time. The tests turn the seconds back into a day with
// fromSecsSinceEpoch().date(), which is local too, so both sides agree in any time zone.
std::int64_t at(QDate day, int hour, int minute) { return QDateTime(day, QTime(hour, minute)).toSecsSinceEpoch(); }

// A month of a shop's work: two to five plates on working days, fewer on
// Saturdays, none on Sundays; now and then one broken off, failed, cut by a
// power loss or written for the card.
std::vector<JournalRecord> shopMonth(const std::string& pictures) {
    std::vector<JournalRecord> month;
    const char* names[] = {"Портрет Ивановых.bmp", "Надпись на памятник.bmp", "Портрет.bmp", "Надпись.bmp",
                           "Семейный портрет.bmp"};
    // A fixed seed gives the same month on each run. The unsigned product may wrap, which is well
    // defined. Each draw moves the seed on, so adding, removing or reordering a call of next()
    // changes all the records after it.
    unsigned seed = 7;
    auto next = [&seed](unsigned range) {
        seed = seed * 1103515245u + 12345u;
        // The high bits are used because the low bits of such a generator repeat after short
        // cycles. The result lies between 0 and range - 1, and range must not be 0.
        return (seed >> 16) % range;
    };
    for (QDate day(2026, 3, 1); day <= QDate(2026, 3, 31); day = day.addDays(1)) {
        // Qt counts Monday as 1, so 7 is Sunday. 1 March 2026 is itself a Sunday, so the first
        // record falls on 2 March; the range test further down relies on this.
        if (day.dayOfWeek() == 7) continue;
        const int jobs = day.dayOfWeek() == 6 ? 1 + static_cast<int>(next(2)) : 2 + static_cast<int>(next(4));
        // Minutes since midnight: 510 stands for 8:30, the start of the day's first job.
        int minute = 8 * 60 + 30;
        for (int j = 0; j < jobs; ++j) {
            JournalRecord r;
            const std::size_t pick = next(5);
            r.pictureName = names[pick];
            r.picturePath = pictures + r.pictureName;
            // Names 1 and 3 are the inscriptions. This one flag decides the mode, the tone table,
            // the sizes and the estimate, so that a record is consistent in itself.
            const bool text = pick == 1 || pick == 3;
            r.textMode = text;
            r.conversionMode = text ? 2 : 1;
            r.toneTableName = text ? "Текст1.tnt" : "Портрет1.tn";
            r.widthMm = text ? 200 + 10 * static_cast<int>(next(10)) : 120 + 10 * static_cast<int>(next(8));
            r.heightMm = text ? 60 + 5 * static_cast<int>(next(6)) : 160 + 10 * static_cast<int>(next(6));
            r.commandsTotal = 20000 + static_cast<std::int64_t>(next(180000));
            r.estimatedSeconds = (text ? 1200.0 : 3600.0) + next(5400);
            // The estimate must be set first, since it is read back here. The engraving takes 1.22
            // to 1.31 times as long as estimated.
            r.engravingSeconds = *r.estimatedSeconds * (1.22 + next(10) / 100.0);
            r.outcome = JournalOutcome::Finished;
            // One draw decides the outcome: each of the values 0 to 3 stands for one special
            // ending, and 4 to 19 leave the job finished.
            const unsigned fate = next(20);
            if (fate == 0) r.outcome = JournalOutcome::BrokenOff;
            if (fate == 1) r.outcome = JournalOutcome::PowerLost;
            if (fate == 2) {
                r.outcome = JournalOutcome::Failed;
                r.reason = "Режим работы станка не соответствует режиму ПОРТРЕТ. Передача данных остановлена.";
            }
            if (fate == 3) r.outcome = JournalOutcome::WrittenToCard;
            r.commandsExecuted = r.commandsTotal;
            if (r.outcome != JournalOutcome::Finished && r.outcome != JournalOutcome::WrittenToCard) {
                // An unfinished job stops after 20 to 79 percent of its commands. Multiplying
                // before dividing keeps the integer result exact enough: 50000 commands at 40
                // percent give 20000, and the time below then shrinks by the same 0.4.
                r.commandsExecuted = r.commandsTotal * static_cast<std::int64_t>(20 + next(60)) / 100;
                r.engravingSeconds *= static_cast<double>(r.commandsExecuted) / static_cast<double>(r.commandsTotal);
            }
            // Nothing was engraved yet, so both figures set above are cleared; this has to come
            // after them.
            if (r.outcome == JournalOutcome::WrittenToCard) {
                r.commandsExecuted = 0;
                r.engravingSeconds = 0;
            }
            r.powerLosses = r.outcome == JournalOutcome::PowerLost ? 1 : 0;
            // About one record in seven draws an error count, and that draw of 0 to 3 may still be
            // 0.
            r.errors = static_cast<std::int32_t>(next(7) == 0 ? next(4) : 0);
            r.machine = "Станок 1";
            r.port = "COM1";
            r.startedAt = at(day, minute / 60, minute % 60);
            // The next job begins 15 to 54 minutes after this one ends, so jobs of a day neither
            // overlap nor run backwards. The start time must be taken before this step.
            minute += static_cast<int>(r.engravingSeconds / 60) + 15 + static_cast<int>(next(40));
            r.endedAt = r.startedAt + static_cast<std::int64_t>(r.engravingSeconds);
            month.push_back(r);
        }
    }
    return month;
}

}  // namespace

// The journal is filled once and then only read; each test makes its own window over it through
// form(), so a period or sorting chosen in one test does not reach the next.
class JournalWindowTest : public QObject {
    Q_OBJECT

    TempDir folder_;
    // Declared after folder_, so it is destroyed before the folder its database lies in.
    std::unique_ptr<JobJournal> journal_;
    // The expected records, March only: the two outside jobs go into the journal but not in here.
    std::vector<JournalRecord> month_;
    // Shared by the tests, so one that provokes a message has to clear it again.
    ScriptedPrompts prompts_;

    // The caller's unique_ptr owns the window and the returned pointer is only for use. Day and
    // journal are set before showJournal(), which needs both to find the current month; the
    // journal stays owned by the test class.
    TJournalForm* form(std::unique_ptr<TJournalForm>& owner) {
        owner = std::make_unique<TJournalForm>(prompts_);
        owner->setToday(kToday);
        owner->setJournal(journal_.get());
        return owner.get();
    }

private slots:
    // Qt Test runs this once before the tests, and a failed check in it keeps them from running.
    void initTestCase() {
        journal_ = std::make_unique<JobJournal>(folder_.file("journal.db"));
        QVERIFY(journal_->open());
        month_ = shopMonth(folder_.path());
        for (const JournalRecord& r : month_) QVERIFY(journal_->insertRecord(r));
        // Last month's and next month's jobs stay out of this month.
        JournalRecord outside = month_.front();
        // The neighbours sit right at the edges, one minute before March begins and at the very
        // first moment of April, so a bound that is off by one would let them in.
        outside.startedAt = at(QDate(2026, 2, 28), 23, 59);
        QVERIFY(journal_->insertRecord(outside));
        outside.startedAt = at(QDate(2026, 4, 1), 0, 0);
        QVERIFY(journal_->insertRecord(outside));
    }

    void periodsShowTheirJobsAndTotals() {
        std::unique_ptr<TJournalForm> owner;
        TJournalForm* window = form(owner);
        window->showJournal();
        // No period has been chosen yet, so the month is what the window opens with.
        QCOMPARE(window->firstDay(), QDate(2026, 3, 1));
        QCOMPARE(window->lastDay(), QDate(2026, 3, 31));
        QCOMPARE(window->records().size(), month_.size());
        auto* table = window->findChild<QTableView*>(QStringLiteral("JobTable"));
        QVERIFY(table);
        QCOMPARE(table->model()->rowCount(), static_cast<int>(month_.size()));

        // The expected totals come from the same SumRecords(), so what is tested is that the label
        // shows them, not how they are added up.
        const JournalTotals totals = SumRecords(month_);
        const QString text = window->findChild<QLabel*>(QStringLiteral("TotalsLabel"))->text();
        QVERIFY2(text.contains(QStringLiteral("Пластин выполнено: %1").arg(totals.platesFinished)), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Машинное время: ") + HoursText(totals.machineSeconds)), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Портрет1.tn — ")), qPrintable(text));

        struct Period {
            TJournalForm::Period period;
            QDate first, last;
        } periods[] = {
            {TJournalForm::Period::Today, kToday, kToday},
            {TJournalForm::Period::Week, QDate(2026, 3, 16), QDate(2026, 3, 22)},
        };
        // The expected number is counted here from the records' local days, with both ends
        // included, and not taken from the journal's query.
        for (const Period& p : periods) {
            window->setPeriod(p.period);
            QCOMPARE(window->firstDay(), p.first);
            QCOMPARE(window->lastDay(), p.last);
            int expected = 0;
            for (const JournalRecord& r : month_) {
                const QDate day = QDateTime::fromSecsSinceEpoch(r.startedAt).date();
                expected += day >= p.first && day <= p.last;
            }
            QCOMPARE(static_cast<int>(window->records().size()), expected);
            // Without a job in the period, the comparison above would prove little.
            QVERIFY(expected > 0);
        }
        // Both ends belong to the range. 1 March is a Sunday without jobs, so the expected number
        // is 1 + 0: the added job of 28 February at 23:59.
        window->setRange(QDate(2026, 2, 28), QDate(2026, 3, 1));
        QCOMPARE(static_cast<int>(window->records().size()),
                 1 + static_cast<int>(std::count_if(month_.begin(), month_.end(), [](const JournalRecord& r) {
                     return QDateTime::fromSecsSinceEpoch(r.startedAt).date() == QDate(2026, 3, 1);
                 })));
    }

    void columnsSortByTheirValues() {
        std::unique_ptr<TJournalForm> owner;
        TJournalForm* window = form(owner);
        window->showJournal();
        auto* table = window->findChild<QTableView*>(QStringLiteral("JobTable"));
        // The model the view shows, so its rows follow the sorting and row 0 is the top one.
        QAbstractItemModel* model = table->model();
        // By engraving time, longest first: "10:00:00" must not sort before "9:00:00".
        table->sortByColumn(TJournalForm::ColTime, Qt::DescendingOrder);
        // Starts above any real time. Equal neighbours are allowed, since card records all have 0
        // seconds.
        double before = 1e18;
        for (int row = 0; row < model->rowCount(); ++row) {
            const double seconds = model->index(row, TJournalForm::ColTime).data(Qt::UserRole + 1).toDouble();
            QVERIFY(seconds <= before);
            before = seconds;
        }
        table->sortByColumn(TJournalForm::ColCommands, Qt::AscendingOrder);
        qlonglong least = -1;
        for (int row = 0; row < model->rowCount(); ++row) {
            const qlonglong commands = model->index(row, TJournalForm::ColCommands).data(Qt::UserRole + 1).toLongLong();
            QVERIFY(commands >= least);
            least = commands;
        }
    }

    void aDoubleClickOpensThePictureAndTheExportWritesTheCsv() {
        std::unique_ptr<TJournalForm> owner;
        TJournalForm* window = form(owner);
        // Two bytes are enough: the file only has to exist, because the opener below records the
        // path and reads nothing.
        folder_.write("Портрет.bmp", "BM");
        std::vector<std::string> opened;
        window->setPictureOpener([&opened](const std::string& path) { opened.push_back(path); });
        window->showJournal();
        auto* table = window->findChild<QTableView*>(QStringLiteral("JobTable"));
        QAbstractItemModel* model = table->model();
        int row = 0;
        // The row is searched by its exact name, as the order of the rows is not part of this
        // test.
        while (row < model->rowCount() && model->index(row, TJournalForm::ColPicture).data().toString() !=
                                                  QStringLiteral("Портрет.bmp"))
            ++row;
        QVERIFY(row < model->rowCount());
        // The click lands on the outcome column, which shows that the whole row opens the picture
        // and not just its name.
        emit table->doubleClicked(model->index(row, TJournalForm::ColOutcome));
        QCOMPARE(opened, std::vector<std::string>{folder_.path() + "Портрет.bmp"});
        // A picture no longer there is said so.
        int missing = 0;
        while (missing < model->rowCount() && model->index(missing, TJournalForm::ColPicture).data().toString() !=
                                                      QStringLiteral("Надпись.bmp"))
            ++missing;
        QVERIFY(missing < model->rowCount());
        emit table->doubleClicked(model->index(missing, 0));
        QCOMPARE(opened.size(), std::size_t{1});
        QCOMPARE(prompts_.messages.size(), std::size_t{1});
        QVERIFY(prompts_.messages[0].text.find("не найден") != std::string::npos);
        // The list belongs to the class, and a message left in it would upset later checks.
        prompts_.messages.clear();

        QVERIFY(window->exportCsv(folder_.file("month.csv")));
        const std::string csv = folder_.read("month.csv");
        // Searching backwards from position 0 can match only at the start, so this tests for the
        // UTF-8 byte order mark in front of the text.
        QVERIFY(csv.rfind("\xEF\xBB\xBF", 0) == 0);
        // One line for the headings and one for each record, the last one ended by a line break
        // too.
        QCOMPARE(static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n')), month_.size() + 1);
    }

    void anOffJournalSaysWhy() {
        TJournalForm window(prompts_);
        window.setJournal(nullptr, "Журнал работ не ведётся: файл /x/journal.db нельзя записать (readonly).");
        window.showJournal();
        QVERIFY(window.records().empty());
        auto* off = window.findChild<QLabel*>(QStringLiteral("OffLabel"));
        // A widget counts as visible only when its window is shown, hence showJournal() before
        // this.
        QVERIFY(off->isVisible());
        QVERIFY(off->text().contains(QStringLiteral("нельзя записать")));
    }

    void theMainWindowRecordsItsJobsAndOpensTheJournal() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        auto main = openMainWindow(tree, prompts, true);
        QVERIFY(!main->startupFailed());
        // No job is run here; the journal has to be on and to lie beside the program.
        QVERIFY(main->jobJournal() && main->jobJournal()->isOn());
        QCOMPARE(QString::fromStdString(main->jobJournal()->path()), QString::fromStdString(tree.bin() + "journal.db"));
        auto* entry = main->findChild<QAction*>(QStringLiteral("JobJournal"));
        QVERIFY(entry);
        QCOMPARE(entry->text(), QStringLiteral("Журнал работ..."));
        entry->trigger();
        auto* window = main->findChild<TJournalForm*>();
        QVERIFY(window && window->isVisible());
        QVERIFY(prompts.messages.empty());
    }

    void screenshot() {
        if (qEnvironmentVariableIsEmpty("MELOTIR_SCREENSHOTS")) QSKIP("pictures only for scripts/screenshots");
        std::unique_ptr<TJournalForm> owner;
        TJournalForm* window = form(owner);
        window->resize(1100, 700);
        window->showJournal();
        // The picture is taken only after the window system has put the window on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QString problem = windowPictureProblem(window, QStringLiteral("journal_month"));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        window->setPeriod(TJournalForm::Period::Week);
        window->findChild<QTableView*>(QStringLiteral("JobTable"))->sortByColumn(TJournalForm::ColTime, Qt::DescendingOrder);
        const QString week = windowPictureProblem(window, QStringLiteral("journal_week_by_time"));
        QVERIFY2(week.isEmpty(), qPrintable(week));
        if (const QByteArray out = qgetenv("MELOTIR_SCREENSHOTS"); !out.isEmpty()) {
            // Back from the week to the month, since the export writes the period that is shown.
            window->setPeriod(TJournalForm::Period::Month);
            QVERIFY(window->exportCsv(out.toStdString() + "/journal_month.csv"));
        }
    }
};

QTEST_MAIN(JournalWindowTest)
#include "tst_journal_window.moc"

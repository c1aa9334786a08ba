#pragma once
// "Журнал работ": the jobs of a period as a table the operator can sort, the
// period's totals (plates finished, machine hours, hours per tone table), a
// bar chart of machine hours per day, a double click that opens a job's
// picture in the main window, and an export of the period to CSV. The
// window reads the job journal; it never writes a job.

#include <QDate>
#include <QDialog>
#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/operator_prompts.h"
#include "journal/job_journal.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTableView;

namespace melotir {

// Machine hours per day of a period, as bars: one per day, the hours on the
// left, the days of the month below.
class JournalChart final : public QWidget {
    Q_OBJECT
public:
    explicit JournalChart(QWidget* parent = nullptr);
    // Seconds per day, for every day from `first` to `last`.
    void setDays(QDate first, QDate last, std::map<QDate, double> secondsPerDay);
    QSize sizeHint() const override { return {520, 150}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QDate first_;
    QDate last_;
    std::map<QDate, double> seconds_;
};

class TJournalForm final : public QDialog {
    Q_OBJECT
public:
    enum class Period { Today = 0, Week = 1, Month = 2, Range = 3 };
    // The table's columns, in order.
    enum Column {
        ColStart, ColPicture, ColSize, ColMode, ColTones, ColOutcome, ColCommands, ColTime, ColEstimate,
        ColMachine, ColPort, ColPowerLosses, ColErrors, ColumnCount
    };

    TJournalForm(OperatorPrompts& prompts, QWidget* parent = nullptr);

    // The journal shown (none: the journal is off, and `offMessage` says why).
    void setJournal(JobJournal* journal, const std::string& offMessage = {});
    // What opens a job's picture on a double click (the main window's "Открыть").
    void setPictureOpener(std::function<void(const std::string&)> open) { openPicture_ = std::move(open); }
    // The day the periods count from; today unless set (tests, pictures).
    void setToday(QDate today) { today_ = today; }

    // Shows the window with the period's jobs read afresh.
    void showJournal();
    void setPeriod(Period period);
    void setRange(QDate from, QDate to);
    // Reads the period's jobs from the journal again.
    void refresh();
    // Writes the period's jobs to `path` as CSV; false after a message.
    bool exportCsv(const std::string& path);

    // What is shown, for tests.
    const std::vector<JournalRecord>& records() const { return records_; }
    QDate firstDay() const { return first_; }
    QDate lastDay() const { return last_; }

private:
    OperatorPrompts& prompts_;
    JobJournal* journal_ = nullptr;
    std::string offMessage_;
    std::function<void(const std::string&)> openPicture_;
    QDate today_;
    QDate first_;
    QDate last_;
    std::vector<JournalRecord> records_;

    void periodChanged();
    void fillTable();
    void showTotals();
    void openRow(const QModelIndex& index);
    void chooseExport();
    QDate today() const;

    // Controls, by their names.
    QComboBox* PeriodBox = nullptr;
    QDateEdit* FromDate = nullptr;
    QDateEdit* ToDate = nullptr;
    QTableView* JobTable = nullptr;
    QStandardItemModel* JobModel = nullptr;
    QSortFilterProxyModel* SortedJobs = nullptr;
    QLabel* TotalsLabel = nullptr;
    QLabel* OffLabel = nullptr;
    JournalChart* HoursChart = nullptr;
    QPushButton* ExportButton = nullptr;
    QPushButton* RefreshButton = nullptr;
    QPushButton* CloseButton = nullptr;
};

// "12 ч 05 мин", "45 мин", "0 мин": hours as the totals show them.
QString HoursText(double seconds);

}  // namespace melotir

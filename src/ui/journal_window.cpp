/*
 * Shows the recorded jobs of a chosen period as a sortable table, a line of totals and a bar chart
 * of machine hours per day. A change of period sets the two dates and ends in refresh, which loads
 * the matching records into records_ and rebuilds table, totals and chart from them. Export and
 * opening a picture also work from records_, so they see what the last refresh loaded and not the
 * journal's present state. Sorting happens in a proxy between model and table, so a row number in
 * the view is not a position in records_.
 */
#include "ui/journal_window.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "common/file_io.h"

namespace melotir {

namespace {

// Cells carry a separate sort key under this role, because their text would sort wrongly: dates by
// day of the month, "9" after "10".
constexpr int kSortRole = Qt::UserRole + 1;
// Holds the record's id, set on column 0 only; openRow finds the record by it however the table is
// sorted.
constexpr int kIdRole = Qt::UserRole + 2;

QString qs(const std::string& text) { return QString::fromStdString(text); }

QDateTime localTime(std::int64_t seconds) { return QDateTime::fromSecsSinceEpoch(seconds); }

// Midnight in the local time zone, or the first valid moment of a day whose midnight is skipped by
// a clock change.
std::int64_t startOf(QDate day) { return day.startOfDay().toSecsSinceEpoch(); }

QString durationText(double seconds) { return qs(DurationText(seconds)); }

// Any conversion mode other than 1 or 2 is left out, so the text is then the machine part alone;
// mode 1 with textMode gives "классический, текст".
QString modeText(const JournalRecord& r) {
    QString mode = r.conversionMode == 1   ? QStringLiteral("классический")
                   : r.conversionMode == 2 ? QStringLiteral("сегментный")
                                           : QString();
    const QString machine = r.textMode ? QStringLiteral("текст") : QStringLiteral("портрет");
    return mode.isEmpty() ? machine : mode + QStringLiteral(", ") + machine;
}

// The caller owns the cell until it is appended to a model, which then takes it over.
QStandardItem* item(const QString& text, const QVariant& sortKey) {
    auto* cell = new QStandardItem(text);
    cell->setEditable(false);
    cell->setData(sortKey, kSortRole);
    return cell;
}

}  // namespace

QString HoursText(double seconds) {
    // Rounding to whole minutes comes before the split into hours, so 3599 seconds become 60
    // minutes and read "1 ч 00 мин", not "60 мин". Negative input counts as zero.
    const long long minutes = std::llround(std::max(0.0, seconds) / 60.0);
    if (minutes >= 60) return QStringLiteral("%1 ч %2 мин").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 мин").arg(minutes);
}

// ---------------------------------------------------------------------------
// The chart

JournalChart::JournalChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("HoursChart"));
    setMinimumHeight(130);
}

// Both dates are included. A day missing from the map is drawn without a bar, so the caller need
// not fill the gaps.
void JournalChart::setDays(QDate first, QDate last, std::map<QDate, double> secondsPerDay) {
    first_ = first;
    last_ = last;
    seconds_ = std::move(secondsPerDay);
    update();
}

void JournalChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
    // Before the first setDays the dates are invalid, and just the background is painted.
    if (!first_.isValid() || !last_.isValid() || last_ < first_) return;
    const int days = static_cast<int>(first_.daysTo(last_)) + 1;
    double most = 0.0;
    for (const auto& [day, seconds] : seconds_) most = std::max(most, seconds);
    // The scale in whole hours, at least one.
    const int hours = std::max(1, static_cast<int>(std::ceil(most / 3600.0)));
    const QFontMetrics metrics = p.fontMetrics();
    const int left = metrics.horizontalAdvance(QStringLiteral("00 ч")) + 8;
    const int bottom = metrics.height() + 6;
    const QRect plot(left, 8, width() - left - 8, height() - bottom - 8);
    // Below one pixel per day, or ten pixels of height, there is no room for bars and the chart
    // stays empty.
    if (plot.width() < days || plot.height() < 10) return;

    p.setPen(palette().color(QPalette::Mid));
    // Keeps the grid to at most six lines: 5 hours use a step of 1, 10 hours a step of 2, and 24
    // hours give 28 / 5 = 5, with lines at 0, 5, 10, 15 and 20.
    const int step = hours <= 5 ? 1 : hours <= 10 ? 2 : (hours + 4) / 5;
    for (int h = 0; h <= hours; h += step) {
        // Multiplied before dividing; h / hours alone would be 0 for all but the top line.
        const int y = plot.bottom() - plot.height() * h / hours;
        p.setPen(palette().color(QPalette::Midlight));
        p.drawLine(plot.left(), y, plot.right(), y);
        p.setPen(palette().color(QPalette::Text));
        p.drawText(QRect(0, y - metrics.height() / 2, left - 4, metrics.height()), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("%1 ч").arg(h));
    }
    const double slot = static_cast<double>(plot.width()) / days;
    // Day numbers are thinned out so that they don't run together. With a text width of 14 and
    // slots of 10 pixels, 22.4 / 10 rounds up to 3, so every third day gets its number.
    const int labelEvery = std::max(1, static_cast<int>(std::ceil(metrics.horizontalAdvance(QStringLiteral("00")) * 1.6 / slot)));
    for (int d = 0; d < days; ++d) {
        const QDate day = first_.addDays(d);
        const auto found = seconds_.find(day);
        const double seconds = found == seconds_.end() ? 0.0 : found->second;
        // Computed from the day's number instead of adding a rounded slot each time, so rounding
        // errors don't build up across the period.
        const int x = plot.left() + static_cast<int>(std::round(d * slot));
        const int barWidth = std::max(1, static_cast<int>(slot * 0.7));
        // The scale is rounded up from the longest day, so a bar can't rise above the plot, and it
        // is at least one hour, so the divisor is never zero. A time worth less than half a pixel
        // gives no bar.
        const int barHeight = static_cast<int>(std::round(plot.height() * seconds / (hours * 3600.0)));
        if (barHeight > 0) {
            // Days 6 and 7 are Saturday and Sunday, shown in a lighter blue.
            const bool weekend = day.dayOfWeek() >= 6;
            // The bar takes 70% of its slot, so a 15% offset centres it. The + 1 is needed because
            // QRect's bottom() is the last row inside the rectangle; with it the bar ends exactly
            // on the axis row.
            p.fillRect(QRect(x + static_cast<int>(slot * 0.15), plot.bottom() - barHeight + 1, barWidth, barHeight),
                       weekend ? QColor(110, 150, 200) : QColor(40, 110, 180));
        }
        if (d % labelEvery == 0) {
            p.setPen(palette().color(QPalette::Text));
            // Under its bar, as far as the room allows.
            const int labelWidth = metrics.horizontalAdvance(QStringLiteral("00")) + 4;
            const int centre = x + static_cast<int>(slot / 2);
            p.drawText(QRect(centre - labelWidth / 2, plot.bottom() + 3, labelWidth, metrics.height()),
                       Qt::AlignHCenter | Qt::AlignTop, QString::number(day.day()));
        }
    }
    // The axes come last so that the bars don't cover them.
    p.setPen(palette().color(QPalette::Text));
    p.drawLine(plot.left(), plot.bottom(), plot.right(), plot.bottom());
    p.drawLine(plot.left(), plot.top(), plot.left(), plot.bottom());
}

// ---------------------------------------------------------------------------
// The window

TJournalForm::TJournalForm(OperatorPrompts& prompts, QWidget* parent) : QDialog(parent), prompts_(prompts) {
    setObjectName(QStringLiteral("TJournalForm"));
    setWindowTitle(QStringLiteral("Журнал работ"));
    setSizeGripEnabled(true);

    PeriodBox = new QComboBox(this);
    PeriodBox->setObjectName(QStringLiteral("PeriodBox"));
    // The order must match the values of Period, since the code casts between them and the box's
    // index.
    PeriodBox->addItems({QStringLiteral("Сегодня"), QStringLiteral("Эта неделя"), QStringLiteral("Этот месяц"),
                         QStringLiteral("Период")});
    FromDate = new QDateEdit(this);
    FromDate->setObjectName(QStringLiteral("FromDate"));
    ToDate = new QDateEdit(this);
    ToDate->setObjectName(QStringLiteral("ToDate"));
    for (QDateEdit* edit : {FromDate, ToDate}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    }

    JobModel = new QStandardItemModel(0, ColumnCount, this);
    // The labels must stay in the order in which fillTable adds the cells of a row.
    JobModel->setHorizontalHeaderLabels({QStringLiteral("Начало"), QStringLiteral("Изображение"),
                                         QStringLiteral("Размер, мм"), QStringLiteral("Режим"),
                                         QStringLiteral("Таблица тонов"), QStringLiteral("Итог"),
                                         QStringLiteral("Команды"), QStringLiteral("Время"),
                                         QStringLiteral("Оценка"), QStringLiteral("Станок"), QStringLiteral("Порт"),
                                         QStringLiteral("Без питания"), QStringLiteral("Ошибки")});
    SortedJobs = new QSortFilterProxyModel(this);
    SortedJobs->setSourceModel(JobModel);
    SortedJobs->setSortRole(kSortRole);
    JobTable = new QTableView(this);
    JobTable->setObjectName(QStringLiteral("JobTable"));
    JobTable->setModel(SortedJobs);
    JobTable->setSortingEnabled(true);
    JobTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    JobTable->setSelectionMode(QAbstractItemView::SingleSelection);
    JobTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    JobTable->verticalHeader()->hide();
    JobTable->horizontalHeader()->setStretchLastSection(true);
    JobTable->setToolTip(QStringLiteral("Двойной щелчок открывает изображение"));

    TotalsLabel = new QLabel(this);
    TotalsLabel->setObjectName(QStringLiteral("TotalsLabel"));
    // Tone table names from the journal go into this text; plain format keeps Qt from reading them
    // as markup.
    TotalsLabel->setTextFormat(Qt::PlainText);
    TotalsLabel->setWordWrap(true);
    OffLabel = new QLabel(this);
    OffLabel->setObjectName(QStringLiteral("OffLabel"));
    OffLabel->setWordWrap(true);
    OffLabel->hide();
    HoursChart = new JournalChart(this);

    ExportButton = new QPushButton(QStringLiteral("Экспорт в CSV..."), this);
    ExportButton->setObjectName(QStringLiteral("ExportButton"));
    RefreshButton = new QPushButton(QStringLiteral("Обновить"), this);
    RefreshButton->setObjectName(QStringLiteral("RefreshButton"));
    CloseButton = new QPushButton(QStringLiteral("Закрыть"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter in a date field would
    // then press one of them.
    for (QPushButton* b : {ExportButton, RefreshButton, CloseButton}) b->setAutoDefault(false);

    connect(PeriodBox, &QComboBox::currentIndexChanged, this, [this] { periodChanged(); });
    // The dates trigger a reload only in the free range; in the other periods periodChanged sets
    // them and refreshes by itself.
    connect(FromDate, &QDateEdit::dateChanged, this, [this] {
        if (PeriodBox->currentIndex() == static_cast<int>(Period::Range)) refresh();
    });
    connect(ToDate, &QDateEdit::dateChanged, this, [this] {
        if (PeriodBox->currentIndex() == static_cast<int>(Period::Range)) refresh();
    });
    connect(JobTable, &QTableView::doubleClicked, this, [this](const QModelIndex& index) { openRow(index); });
    connect(ExportButton, &QPushButton::clicked, this, [this] { chooseExport(); });
    connect(RefreshButton, &QPushButton::clicked, this, [this] { refresh(); });
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::close);

    auto* period = new QHBoxLayout;
    period->addWidget(new QLabel(QStringLiteral("Период:"), this));
    period->addWidget(PeriodBox);
    period->addSpacing(12);
    period->addWidget(new QLabel(QStringLiteral("с"), this));
    period->addWidget(FromDate);
    period->addWidget(new QLabel(QStringLiteral("по"), this));
    period->addWidget(ToDate);
    period->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ExportButton);
    buttons->addWidget(RefreshButton);
    buttons->addStretch();
    buttons->addWidget(CloseButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(period);
    layout->addWidget(OffLabel);
    layout->addWidget(JobTable, 3);
    layout->addWidget(TotalsLabel);
    layout->addWidget(HoursChart, 1);
    layout->addLayout(buttons);
    resize(960, 600);
    // The newest jobs first.
    JobTable->sortByColumn(ColStart, Qt::DescendingOrder);
    // Comes after the connections and the creation of all controls, because the change of index
    // runs periodChanged and with it the first refresh.
    PeriodBox->setCurrentIndex(static_cast<int>(Period::Month));
}

// A valid today_ takes the place of the system date, which fixes what the day, week and month
// periods refer to.
QDate TJournalForm::today() const { return today_.isValid() ? today_ : QDate::currentDate(); }

// Keeps only the pointer, so the journal must outlive its use here. Nothing is reloaded: the
// window shows the new journal, or the message for one that is off, after the next refresh.
void TJournalForm::setJournal(JobJournal* journal, const std::string& offMessage) {
    journal_ = journal;
    offMessage_ = offMessage;
}

void TJournalForm::showJournal() {
    // Works out the period again before showing, so a window last used yesterday moves on to the
    // current day. A free range keeps its dates and is just reloaded.
    periodChanged();
    show();
    raise();
    activateWindow();
}

void TJournalForm::setPeriod(Period period) {
    // The box sends no signal when its index stays the same, so the reload is called directly in
    // that case; either way it happens once.
    if (PeriodBox->currentIndex() == static_cast<int>(period)) {
        periodChanged();
    } else {
        PeriodBox->setCurrentIndex(static_cast<int>(period));
    }
}

void TJournalForm::setRange(QDate from, QDate to) {
    // With the signals blocked, setting two dates while the free range is already chosen causes
    // the one reload of setPeriod instead of one per date.
    const QSignalBlocker blockFrom(FromDate), blockTo(ToDate);
    FromDate->setDate(from);
    ToDate->setDate(to);
    setPeriod(Period::Range);
}

void TJournalForm::periodChanged() {
    const QDate day = today();
    const bool range = PeriodBox->currentIndex() == static_cast<int>(Period::Range);
    FromDate->setEnabled(range);
    ToDate->setEnabled(range);
    if (!range) {
        QDate from = day;
        QDate to = day;
        if (PeriodBox->currentIndex() == static_cast<int>(Period::Week)) {
            // On a Wednesday, day 3, this adds 1 - 3 = -2 days and lands on Monday; six days on is
            // Sunday.
            from = day.addDays(1 - day.dayOfWeek());  // weeks start on Monday
            to = from.addDays(6);
        } else if (PeriodBox->currentIndex() == static_cast<int>(Period::Month)) {
            from = QDate(day.year(), day.month(), 1);
            // One month on and one day back gives the last day of the month whatever its length.
            to = from.addMonths(1).addDays(-1);
        }
        const QSignalBlocker blockFrom(FromDate), blockTo(ToDate);
        FromDate->setDate(from);
        ToDate->setDate(to);
    }
    refresh();
}

void TJournalForm::refresh() {
    first_ = FromDate->date();
    // An end before the start is raised to the start, so the period is never empty; the date field
    // itself keeps what was entered.
    last_ = std::max(ToDate->date(), first_);
    const bool on = journal_ && journal_->isOn();
    OffLabel->setVisible(!on);
    OffLabel->setText(on ? QString()
                         : qs(offMessage_.empty() ? std::string("Журнал работ не ведётся.") : offMessage_));
    ExportButton->setEnabled(on);
    // The end passed is the start of the day after last_, so the whole last day is covered.
    // Stepping by date and not by 86400 seconds keeps this right when the clocks change. With the
    // journal off the list is emptied, which also clears table and chart.
    records_ = on ? journal_->list(startOf(first_), startOf(last_.addDays(1))) : std::vector<JournalRecord>{};
    fillTable();
    showTotals();
}

void TJournalForm::fillTable() {
    const int sortColumn = SortedJobs->sortColumn();
    const Qt::SortOrder order = SortedJobs->sortOrder();
    // Removes the rows only; clearing the model would drop the column headers as well.
    JobModel->removeRows(0, JobModel->rowCount());
    for (const JournalRecord& r : records_) {
        QList<QStandardItem*> row;
        // Each cell pairs its text with a sort key. Sizes sort by area, so 100 × 50 counts as
        // 5000, with one side widened first so that the product can't overflow an int. Commands
        // sort by their total, not by the number executed. A missing estimate gets -1 and so sorts
        // below the real ones. Names are lowered so that case doesn't split them.
        row << item(localTime(r.startedAt).toString(QStringLiteral("dd.MM.yyyy HH:mm")),
                    static_cast<qlonglong>(r.startedAt))
            << item(qs(r.pictureName.empty() ? std::string("—") : r.pictureName), qs(r.pictureName).toLower())
            << item(QStringLiteral("%1 × %2").arg(r.widthMm).arg(r.heightMm),
                    static_cast<qlonglong>(r.widthMm) * r.heightMm)
            << item(modeText(r), modeText(r)) << item(qs(r.toneTableName), qs(r.toneTableName).toLower())
            << item(QString::fromUtf8(OutcomeText(r.outcome)), QString::fromUtf8(OutcomeText(r.outcome)))
            << item(QStringLiteral("%1 из %2").arg(r.commandsExecuted).arg(r.commandsTotal),
                    static_cast<qlonglong>(r.commandsTotal))
            << item(r.outcome == JournalOutcome::WrittenToCard ? QStringLiteral("—") : durationText(r.engravingSeconds),
                    r.engravingSeconds)
            << item(r.estimatedSeconds ? durationText(*r.estimatedSeconds) : QStringLiteral("—"),
                    r.estimatedSeconds.value_or(-1.0))
            << item(qs(r.machine), qs(r.machine)) << item(qs(r.port), qs(r.port))
            << item(QString::number(r.powerLosses), r.powerLosses) << item(QString::number(r.errors), r.errors);
        row[0]->setData(static_cast<qlonglong>(r.id), kIdRole);
        if (!r.picturePath.empty()) row[ColPicture]->setToolTip(qs(r.picturePath));
        if (!r.reason.empty()) row[ColOutcome]->setToolTip(qs(r.reason));
        JobModel->appendRow(row);
    }
    // Applies the operator's chosen order to the new rows; the column is -1 when the table is
    // unsorted.
    if (sortColumn >= 0) SortedJobs->sort(sortColumn, order);
    JobTable->resizeColumnsToContents();
}

void TJournalForm::showTotals() {
    const JournalTotals totals = SumRecords(records_);
    QString text = QStringLiteral("Работ: %1    Пластин выполнено: %2    Машинное время: %3")
                       .arg(totals.jobs)
                       .arg(totals.platesFinished)
                       .arg(HoursText(totals.machineSeconds));
    QStringList tables;
    for (const auto& [table, seconds] : totals.secondsPerToneTable) {
        // Tables without machine time are left out of the breakdown, though their jobs still count
        // in the totals above.
        if (seconds <= 0.0) continue;
        tables << (table.empty() ? QStringLiteral("без таблицы") : qs(table)) + QStringLiteral(" — ") +
                      HoursText(seconds);
    }
    if (!tables.isEmpty()) text += QStringLiteral("\nПо таблицам тонов: ") + tables.join(QStringLiteral("; "));
    TotalsLabel->setText(text);

    std::map<QDate, double> perDay;
    for (const JournalRecord& r : records_) {
        // A job written to a card has no engraving time to chart; the table shows a dash for it
        // too.
        if (r.outcome == JournalOutcome::WrittenToCard) continue;
        // The whole time goes to the local day on which the job began: two hours started at 23:30
        // all count for that day.
        perDay[localTime(r.startedAt).date()] += r.engravingSeconds;
    }
    HoursChart->setDays(first_, last_, std::move(perDay));
}

void TJournalForm::openRow(const QModelIndex& index) {
    if (!index.isValid()) return;
    // The index belongs to the sorted view and may be in any column, so it is moved to column 0,
    // where the id is kept, and then mapped to the source model.
    const QModelIndex first = SortedJobs->mapToSource(index.siblingAtColumn(0));
    const qlonglong id = JobModel->data(first, kIdRole).toLongLong();
    const auto found = std::find_if(records_.begin(), records_.end(), [id](const JournalRecord& r) { return r.id == id; });
    if (found == records_.end()) return;
    if (found->picturePath.empty()) {
        prompts_.message("Изображение этой работы неизвестно: она продолжена из файла прерванной гравировки.", {},
                         PromptIcon::Information, PromptButtons::Ok);
        return;
    }
    // The record holds just a path, and the file may have been moved or deleted since the job ran.
    if (!fileExists(found->picturePath)) {
        prompts_.warning("Файл изображения " + found->picturePath + " не найден.");
        return;
    }
    // Without a handler set, the double click does nothing.
    if (openPicture_) openPicture_(found->picturePath);
}

void TJournalForm::chooseExport() {
    FileChoice choice;
    choice.caption = "Экспорт журнала работ";
    choice.filter = "Таблица CSV (*.csv)";
    choice.defaultSuffix = "csv";
    // Uses the dates of the last refresh, which are those of the records being exported, and not
    // the present state of the date fields.
    choice.fileName = "Журнал " + first_.toString(QStringLiteral("dd.MM.yyyy")).toStdString() + " - " +
                      last_.toString(QStringLiteral("dd.MM.yyyy")).toStdString() + ".csv";
    choice.askBeforeReplacing = true;
    const auto path = prompts_.chooseSaveFile(choice);
    // No path means that the operator cancelled, and nothing is written.
    if (path) exportCsv(*path);
}

// Writes records_ in the order the journal returned them, whatever the table's sorting. A failure
// is reported to the operator here, so a caller need not do it again; success is silent.
bool TJournalForm::exportCsv(const std::string& path) {
    if (writeFileAtomically(path, JournalCsv(records_))) return true;
    prompts_.error("Невозможно записать файл " + path);
    return false;
}

}  // namespace melotir

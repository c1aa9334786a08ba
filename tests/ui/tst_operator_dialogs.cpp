// The dialogs as an operator meets them: Qt's own texts in Russian, the save
// dialogs that replace without asking, an open dialog that takes a name that
// does not exist, Tab out of the size fields, the tips of the tool buttons,
// a visible focus, and the texts that fit their windows. The file dialogs
// here are the real ones the program shows, answered by keyboard.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>
#include <QDateTime>
#include <QFile>
#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

#include <filesystem>
#include <memory>

#include "common/file_io.h"
#include "common/profile_file.h"
#include "shell/sd_export.h"
#include "shell/status_texts.h"
#include "tones/tone_files.h"
#include "tones/tone_settings.h"
#include "ui/main_form.h"
#include "ui/qt_prompts.h"
#include "ui/russian_qt.h"
#include "ui/sd_mode_dialog.h"
#include "ui/tone16_editor.h"
#include "ui/tone2_editor.h"
#include "ui_support.h"

using namespace melotir;
using namespace melotir::test;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Watches for message boxes while a dialog is being answered: each one is
// recorded and answered with its first button, so that a question nobody
// expected ends the test with its text instead of hanging it.
class BoxWatch {
public:
    BoxWatch() : state_(std::make_shared<State>()) {
        auto state = state_;
        auto poll = std::make_shared<std::function<void()>>();
        *poll = [state, poll] {
            if (state->stopped) return;
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                box && box->isVisible()) {
                state->texts << box->text();
                box->buttons().first()->click();
            }
            QTimer::singleShot(10, *poll);
        };
        QTimer::singleShot(0, *poll);
    }
    ~BoxWatch() { state_->stopped = true; }
    BoxWatch(const BoxWatch&) = delete;
    BoxWatch& operator=(const BoxWatch&) = delete;

    const QStringList& texts() const { return state_->texts; }

private:
    struct State {
        bool stopped = false;
        QStringList texts;
    };
    std::shared_ptr<State> state_;
};

// Types `name` into the open file dialog (unless empty: the offered name
// stays) and presses Enter, as an operator would.
void answerFileDialog(const QString& name) {
    onNextModal([name](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY2(dialog, "no file dialog was shown");
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(field);
        if (!name.isEmpty()) {
            // Typed as a keyboard would deliver it (QTest types only ASCII).
            field->selectAll();
            for (const QChar c : name) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
                QApplication::sendEvent(field, &press);
            }
        }
        QTest::keyClick(field, Qt::Key_Return);
    });
}

ToneSettings sampleTable(double black) {
    ToneSettings block;
    for (int i = 0; i < kToneCount; ++i) {
        block.tones[static_cast<std::size_t>(i)] = {black + i, i == 0 ? 0.0 : 50.0};
    }
    return block;
}

// The image of a widget as drawn now.
QImage drawn(QWidget* widget) {
    QApplication::processEvents();
    return widget->grab().toImage();
}

// The tool bar button that shows `action`.
QWidget* toolButton(T_FormMain& form, const char* actionName) {
    auto* bar = named<QToolBar>(form, "ToolBar1");
    return bar->widgetForAction(action(form, actionName));
}

}  // namespace

class OperatorDialogsTest : public QObject {
    Q_OBJECT

private slots:
    // As the program does at start; whether it worked shows in the texts.
    void initTestCase() { InstallRussianQtTexts(); }

    void cleanup() { QToolTip::hideText(); }

    // Qt's own buttons and labels speak Russian: the question box's Yes and
    // No, the file dialog's captions and buttons, a text field's menu.
    void qtsOwnTextsAreRussian() {
        QtOperatorPrompts prompts;
        QStringList buttons;
        onNextModal([&buttons](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box);
            for (auto which : {QMessageBox::Yes, QMessageBox::No}) {
                buttons << box->button(which)->text().remove(QLatin1Char('&'));
            }
            box->button(QMessageBox::No)->click();
        });
        QCOMPARE(prompts.message("Продолжить?", "", PromptIcon::Question, PromptButtons::YesNo),
                 PromptAnswer::No);
        QCOMPARE(buttons, (QStringList{QStringLiteral("Да"), QStringLiteral("Нет")}));

        TempDir dir;
        QStringList texts;
        onNextModal([&texts](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            QVERIFY(dialog);
            texts << dialog->findChild<QLabel*>(QStringLiteral("fileNameLabel"))->text().remove(QLatin1Char('&'))
                  << dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->text();
            dialog->reject();
        });
        FileChoice choice;
        choice.folder = dir.path();
        QVERIFY(!prompts.chooseOpenFile(choice).has_value());
        QCOMPARE(texts, (QStringList{QStringLiteral("Имя файла:"), QStringLiteral("Отмена")}));

        QLineEdit field;
        std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
        QStringList entries;
        for (QAction* entry : menu->actions()) {
            if (!entry->isSeparator()) entries << entry->text().remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0);
        }
        QVERIFY2(entries.contains(QStringLiteral("Копировать")), qPrintable(entries.join(QLatin1Char('|'))));
        QVERIFY2(entries.contains(QStringLiteral("Вставить")), qPrintable(entries.join(QLatin1Char('|'))));
    }

    // The tone table saves and the SD export replace an existing file when
    // the operator confirms the name: no question, the new content written.
    void saveDialogsReplaceWithoutAsking() {
        struct Row {
            const char* what;
            QString typed;         // typed into the dialog; empty: the name offered
            std::string existing;  // the file already there, relative to the tree
            std::function<bool(OperatorPrompts&, const ProgramTree&)> save;
            std::function<bool(const ProgramTree&)> written;
        } rows[] = {
            {"sixteen-tone table", QStringLiteral("Старый.tn"), "Parameters/Старый.tn",
             [](OperatorPrompts& p, const ProgramTree& t) {
                 std::string name;
                 return WriteToneFile(sampleTable(30), p, ToneFolder(t.bin()), &name);
             },
             [](const ProgramTree& t) {
                 ToneSettings read;
                 return ReadToneFile(read, t.file("Parameters/Старый.tn"), nullptr) &&
                        read.tones[0].v == 30 && read.tones[15].v == 45;
             }},
            {"two-tone table", QStringLiteral("Старый.tnt"), "Parameters/Старый.tnt",
             [](OperatorPrompts& p, const ProgramTree& t) {
                 return WriteTwoToneFile(MakeTwoToneTable(40, 120), p, ToneFolder(t.bin()));
             },
             [](const ProgramTree& t) {
                 const auto text = readWholeFile(t.file("Parameters/Старый.tnt"));
                 return text && text->find("v=40") != std::string::npos &&
                        text->find("v=120") != std::string::npos;
             }},
            {"SD card files, the name offered", QString(), "DataFiles/sd_head.sd",
             [](OperatorPrompts& p, const ProgramTree& t) {
                 const std::vector<std::uint8_t> stream = {0xFF, 0x05, 0x44, 0x01, 0x00};
                 const std::array<std::uint8_t, kDeviceToneTableBytes> tones{};
                 return SaveSdJob(stream, tones, t.bin(), p);
             },
             [](const ProgramTree& t) {
                 const auto head = readWholeFile(t.file("DataFiles/sd_head.sd"));
                 const auto data = readWholeFile(t.file("DataFiles/sd_data.sd"));
                 return head && head->size() == kSdHeadSize && data && data->size() == 90;
             }},
        };
        for (const Row& row : rows) {
            ProgramTree tree;
            tree.dir().write(row.existing, "old content");
            QtOperatorPrompts prompts;
            bool saved = false;
            {
                BoxWatch boxes;
                answerFileDialog(row.typed);
                saved = row.save(prompts, tree);
                QVERIFY2(boxes.texts().isEmpty(), qPrintable(QLatin1String(row.what) + QStringLiteral(": ") +
                                                             boxes.texts().join(QLatin1Char('|'))));
            }
            QVERIFY2(saved, row.what);
            QVERIFY2(row.written(tree), row.what);
        }
    }

    // A typed tone file name that does not exist is taken, and the program
    // says in its own words that it is no tone file.
    void toneOpenTakesANameThatDoesNotExist() {
        ProgramTree tree;
        QtOperatorPrompts prompts;
        ToneSettings block = sampleTable(10);
        std::string name = "kept";
        QStringList texts;
        {
            BoxWatch boxes;
            answerFileDialog(QStringLiteral("Нет такого.tn"));
            QVERIFY(!ReadToneFile(block, prompts, ToneFolder(tree.bin()), &name));
            texts = boxes.texts();
        }
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts[0].startsWith(QStringLiteral("Файл ")) &&
                     texts[0].endsWith(QStringLiteral("/Нет такого.tn не является файлом тонов")),
                 qPrintable(texts[0]));
        QCOMPARE(qs(name), QStringLiteral("kept"));
        QCOMPARE(block.tones[3].v, 13.0);
    }

    // Tab and Shift+Tab leave the size fields like any other field, and
    // type nothing into them.
    void tabMovesOutOfTheSizeFields() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        QVERIFY(form->LoadPicture(tree.file("Pictures/Портрет.bmp")));
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QLineEdit* h = named<QLineEdit>(*form, "HEdit");
        QLineEdit* w = named<QLineEdit>(*form, "WEdit");
        const QString height = h->text();
        const QString width = w->text();
        struct Row {
            const char* what;
            QLineEdit* from;
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            QWidget* to;
        } rows[] = {
            {"Tab from the height", h, Qt::Key_Tab, Qt::NoModifier, w},
            {"Shift+Tab from the width", w, Qt::Key_Backtab, Qt::ShiftModifier, h},
            {"Tab from the width", w, Qt::Key_Tab, Qt::NoModifier, named<QCheckBox>(*form, "CheckHW")},
        };
        for (const Row& row : rows) {
            row.from->setFocus(Qt::OtherFocusReason);
            QApplication::processEvents();
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(row.from));
            QTest::keyClick(row.from, row.key, row.modifiers);
            QVERIFY2(QApplication::focusWidget() == row.to, row.what);
        }
        QCOMPARE(h->text(), height);
        QCOMPARE(w->text(), width);
    }

    // Tool buttons show their hints; the SD card button has none and shows
    // no caption in its place.
    void toolButtonTips() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        QVERIFY(form->LoadPicture(tree.file("Pictures/Портрет.bmp")));
        struct Row {
            const char* action;
            QString tip;
        } rows[] = {
            {"ToneControl", QStringLiteral("Настройка тонов...")},
            {"SaveSdFile", QString()},
        };
        for (const Row& row : rows) {
            QWidget* button = toolButton(*form, row.action);
            QVERIFY(button);
            QToolTip::hideText();
            QTRY_VERIFY(!QToolTip::isVisible());
            QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), button->mapToGlobal(QPoint(4, 4)));
            QApplication::sendEvent(button, &help);
            QCOMPARE(QToolTip::text(), row.tip);
        }
    }

    // A disabled conversion or export command says why, on the status bar
    // when the pointer is over it.
    void disabledCommandsSayWhy() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        const QString noPicture = QStringLiteral("Недоступно: не открыто изображение");
        for (const char* name : {"ConvertToCom", "SaveSdFile"}) {
            QCOMPARE(action(*form, name)->statusTip(), noPicture);
        }
        QWidget* button = toolButton(*form, "ConvertToCom");
        QVERIFY(!button->isEnabled());
        QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), button->mapToGlobal(QPointF(4, 4)));
        QApplication::sendEvent(button, &enter);
        QCOMPARE(named<QLabel>(*form, "StatPanelTip")->text(), noPicture);

        QVERIFY(form->LoadPicture(tree.file("Pictures/Портрет.bmp")));
        form->updateCommands();
        QVERIFY(action(*form, "ConvertToCom")->isEnabled());
        QCOMPARE(action(*form, "ConvertToCom")->statusTip(), QString());
    }

    // The focused button of a tone editor is drawn marked from the moment
    // the window opens, so that Enter is never a surprise.
    void theFocusedButtonIsMarked() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        struct Row {
            const char* what;
            QDialog* editor;
            std::function<void()> open;
        } rows[] = {
            {"sixteen tones", form->windows().tone16, [&] { form->editToneTable(); }},
            {"two tones", form->windows().tone2,
             [&] {
                 ToneSettings block = MakeTwoToneTable(20, 100);
                 form->windows().tone2->EditTwoToneTable(false, block, prompts, ToneFolder(tree.bin()));
             }},
        };
        for (const Row& row : rows) {
            bool checked = false;
            onNextModal([&](QWidget*) {
                auto* cancel = named<QPushButton>(*row.editor, "EscBotton");
                auto* use = named<QPushButton>(*row.editor, "Ok");
                row.editor->activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(row.editor));
                QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(row.editor));
                // Not by keyboard: as the window itself puts it at opening.
                cancel->setFocus(Qt::OtherFocusReason);
                QVERIFY(cancel->hasFocus());
                const QImage focused = drawn(cancel);
                use->setFocus(Qt::OtherFocusReason);
                const QImage unfocused = drawn(cancel);
                QVERIFY2(focused != unfocused, row.what);
                checked = true;
                row.editor->reject();
            });
            row.open();
            QVERIFY2(checked, row.what);
        }
    }

    // Written SD card files are confirmed on the status bar: the folder and
    // each file's size as it lies on the disk.
    void theSdExportSaysWhereItWrote() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        QVERIFY(form->LoadPicture(tree.file("Pictures/Портрет.bmp")));
        QVERIFY(form->state().toneTableReady[0]);
        prompts.files.push_back(tree.file("DataFiles/sd_head.sd"));
        onNextModal([&form](QWidget*) { named<QPushButton>(*form->windows().grawModeForm, "OkButton")->click(); });
        form->exportToSdCard();
        const auto data = readWholeFile(tree.file("DataFiles/sd_data.sd"));
        const auto head = readWholeFile(tree.file("DataFiles/sd_head.sd"));
        QVERIFY(data && data->size() > 85 && head);
        const QString said = named<QLabel>(*form, "StatPanelTip")->text();
        QCOMPARE(said, QStringLiteral("Файлы для SD карты записаны в %1: sd_head.sd — %2 байт, sd_data.sd — %3 байт "
                                      "(команд: %4)")
                           .arg(qs(tree.file("DataFiles/")))
                           .arg(head->size())
                           .arg(data->size())
                           .arg((data->size() - 85) / 5));
        // The notice stands beside the panels; none of them is hidden for it.
        for (const char* panel : {"StatPanel0", "StatPanel1", "StatPanel2"}) {
            QVERIFY2(named<QWidget>(*form, panel)->isVisible(), panel);
        }
        QVERIFY(form->statusBar()->currentMessage().isEmpty());
    }

    // Ctrl+O opens a picture, Ctrl+S writes the SD card files; a history
    // entry shows its whole path as its tip.
    void shortcutsAndHistoryTips() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        const std::string picture = tree.file("Pictures/Портрет.bmp");
        prompts.files.push_back(picture);
        QTest::keyClick(form.get(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(prompts.dialogs.size(), std::size_t(1));
        QCOMPARE(prompts.dialogs[0].kind, ShownFileDialog::Kind::Open);
        QCOMPARE(qs(form->state().picturePath), qs(picture));
        QCOMPARE(historyItem(*form, 0)->toolTip(), qs(picture));

        bool modeAsked = false;
        onNextModal([&](QWidget* modal) {
            modeAsked = modal == form->windows().grawModeForm;
            named<QPushButton>(*form->windows().grawModeForm, "EscButton")->click();
        });
        QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(modeAsked);

        auto* menu = named<QMenu>(*form, "menuPicture");
        menu->popup(form->mapToGlobal(QPoint(10, 30)));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        const QRect entry = menu->actionGeometry(historyItem(*form, 0));
        QHelpEvent help(QEvent::ToolTip, entry.center(), menu->mapToGlobal(entry.center()));
        QApplication::sendEvent(menu, &help);
        QCOMPARE(QToolTip::text(), qs(picture));
        menu->hide();
    }

    // The window comes back where and as large as it was left, and the open
    // dialog starts in the folder the last picture came from.
    void theWindowAndThePictureFolderAreRemembered() {
        ProgramTree tree;
        const std::string folder = tree.file("Pictures/Камни/");
        const std::string picture = writeGrayBmp(folder + "плита.bmp", 40, 20, [](int x, int) { return x % 16; });
        {
            ScriptedPrompts prompts;
            auto form = openMainWindow(tree, prompts);
            form->resize(700, 450);
            prompts.files.push_back(picture);
            form->chooseAndOpenPicture();
            QCOMPARE(qs(form->state().picturePath), qs(picture));
            form->close();
        }
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        QCOMPARE(form->size(), QSize(700, 450));
        form->chooseAndOpenPicture();
        QCOMPARE(prompts.dialogs.size(), std::size_t(1));
        QCOMPARE(QDir(qs(prompts.dialogs[0].choice.folder)).canonicalPath(), QDir(qs(folder)).canonicalPath());
        // The program's own keys are where they were.
        ProfileFile ini(tree.bin() + "History.ini");
        QVERIFY(ini.load());
        QCOMPARE(qs(ini.readString("Parameters", "File_0", "")), qs(picture));
    }

    // The file dialog's detail view shows each size, type and date whole,
    // within the dialog's width, and writes them the Russian way on any
    // system (the tests run in an English or C locale).
    void fileDialogColumnsShowWholeRussianTexts() {
        TempDir dir;
        const QString photo = qs(dir.path()) + QStringLiteral("/Портрет заказчика.bmp");
        QVERIFY(writeFileAtomically(dir.path() + "/Портрет заказчика.bmp", std::string(123456, 'x')));
        // A photo as the preparation window takes it: its type is the widest.
        QVERIFY(writeFileAtomically(dir.path() + "/Снимок.webp", std::string(2048, 'x')));
        QVERIFY(QDir(qs(dir.path())).mkdir(QStringLiteral("Готовые")));
        const QDateTime stamp(QDate(2026, 3, 5), QTime(14, 7));
        {
            QFile file(photo);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime));
        }

        QtOperatorPrompts prompts;
        QStringList sizes;
        QStringList types;
        QStringList dates;
        onNextModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            QVERIFY(dialog);
            auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
            QVERIFY(view);
            dialog->setViewMode(QFileDialog::Detail);
            QAbstractItemModel* model = view->model();
            const QModelIndex root = view->rootIndex();
            QTRY_COMPARE(model->rowCount(root), 3);
            // The file model learns sizes and dates on a thread of its own.
            QTRY_VERIFY(!model->index(0, 3, root).data().toString().isEmpty() &&
                        !model->index(1, 3, root).data().toString().isEmpty() &&
                        !model->index(2, 3, root).data().toString().isEmpty());
            QApplication::processEvents();
            QHeaderView* header = view->header();
            QVERIFY2(header->length() <= view->viewport()->width(),
                     qPrintable(QStringLiteral("%1 > %2").arg(header->length()).arg(view->viewport()->width())));
            // Each column as wide as its widest cell needs, margins included:
            // narrower, and Qt cuts the text to "445...tes".
            const QAbstractItemView* cells = view;  // where the size hint is public
            for (int column = 1; column <= 3; ++column) {
                QVERIFY2(cells->sizeHintForColumn(column) <= header->sectionSize(column),
                         qPrintable(QStringLiteral("column %1 needs %2 px, has %3")
                                        .arg(column).arg(cells->sizeHintForColumn(column))
                                        .arg(header->sectionSize(column))));
            }
            for (int row = 0; row < 3; ++row) {
                sizes << model->index(row, 1, root).data().toString();
                types << model->index(row, 2, root).data().toString();
                dates << model->index(row, 3, root).data().toString();
            }
            dialog->reject();
        });
        FileChoice choice;
        choice.folder = dir.path();
        QVERIFY(!prompts.chooseOpenFile(choice).has_value());
        // The folder first: it has no size.
        QVERIFY2(sizes.value(0).isEmpty(), qPrintable(sizes.join(QLatin1Char('|'))));
        QCOMPARE(sizes.value(1), QStringLiteral("120,56 кБ"));
        QCOMPARE(sizes.value(2), QStringLiteral("2,00 кБ"));
        QCOMPARE(types, (QStringList{QStringLiteral("Папка"), QStringLiteral("Файл BMP"),
                                     QStringLiteral("Файл WEBP")}));
        QCOMPARE(dates.value(1), QStringLiteral("05.03.2026 14:07"));
    }

    // Captions keep the platform's font and fit their buttons; the mode
    // dialog is wide enough for its title.
    void captionsFitInThePlatformFont() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        const QList<QPushButton*> buttons =
            form->windows().tone16->findChildren<QPushButton*>() +
            form->windows().tone2->findChildren<QPushButton*>() +
            form->windows().grawModeForm->findChildren<QPushButton*>();
        QCOMPARE(buttons.size(), 10);
        for (QPushButton* button : buttons) {
            QCOMPARE(button->font().pointSizeF(), QApplication::font(button).pointSizeF());
            QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
            QVERIFY2(button->height() >= button->sizeHint().height(), qPrintable(button->text()));
        }
        auto* grid = form->windows().tone16->findChild<QTableWidget*>(QStringLiteral("GridTone"));
        QVERIFY(grid);
        for (int row = 0; row < 2; ++row) {
            const QString caption = grid->item(row, 0)->text();
            QVERIFY(!grid->item(row, 0)->data(Qt::FontRole).isValid());
            QVERIFY2(grid->fontMetrics().horizontalAdvance(caption) < grid->columnWidth(0), qPrintable(caption));
        }
        TGrawModeForm* mode = form->windows().grawModeForm;
        QFont bold = QApplication::font();
        bold.setBold(true);
        QVERIFY(mode->width() > QFontMetrics(bold).horizontalAdvance(mode->windowTitle()));
    }
};

QTEST_MAIN(OperatorDialogsTest)
#include "tst_operator_dialogs.moc"

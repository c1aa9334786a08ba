#pragma once
// What the two tone editors share: the row of four buttons along their
// bottom edge, and captions shrunk to fit the fixed sizes of their design.

#include <QDialog>
#include <QFont>
#include <QPushButton>
#include <QString>

namespace melotir {

// A caption that does not fit the platform's font gets a smaller one rather
// than being cut off.
QFont FittingFont(QFont font, const QString& text, int room);

// One of the four buttons, `index` 0..3 from the left, evenly spaced across
// the dialog's width at height `top`.
QPushButton* MakeToneEditorButton(QDialog* dialog, const char* name, const QString& caption,
                                  int index, int buttonWidth, int top);

// The four buttons, by their names in the window design.
struct ToneEditorButtons {
    QPushButton* EscBotton = nullptr;
    QPushButton* FromFileButton = nullptr;
    QPushButton* ToFileButton = nullptr;
    QPushButton* Ok = nullptr;
};

// "Отмена", "Прочитать из файла", "Записать в файл", "Использовать", wired to
// the editor's handlers.
template <class Editor>
ToneEditorButtons BuildToneEditorButtons(Editor* editor, int buttonWidth, int top) {
    ToneEditorButtons b;
    b.EscBotton = MakeToneEditorButton(editor, "EscBotton", QStringLiteral("Отмена"), 0, buttonWidth, top);
    b.FromFileButton = MakeToneEditorButton(editor, "FromFileButton",
                                            QStringLiteral("Прочитать из файла"), 1, buttonWidth, top);
    b.ToFileButton = MakeToneEditorButton(editor, "ToFileButton", QStringLiteral("Записать в файл"), 2,
                                          buttonWidth, top);
    b.Ok = MakeToneEditorButton(editor, "Ok", QStringLiteral("Использовать"), 3, buttonWidth, top);
    QObject::connect(b.EscBotton, &QPushButton::clicked, editor, &QDialog::reject);
    QObject::connect(b.FromFileButton, &QPushButton::clicked, editor,
                     [editor] { editor->FromFileButtonClick(); });
    QObject::connect(b.ToFileButton, &QPushButton::clicked, editor,
                     [editor] { editor->ToFileButtonClick(); });
    QObject::connect(b.Ok, &QPushButton::clicked, editor, [editor] { editor->OkClick(); });
    return b;
}

}  // namespace melotir

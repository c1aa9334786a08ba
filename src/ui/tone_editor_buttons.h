#pragma once
// What the two tone editors share: the row of four buttons along their
// bottom edge, sized to their captions, and a focus the operator can see.

#include <QDialog>
#include <QPushButton>
#include <QString>

#include <array>

#include "ui/window_fit.h"

namespace melotir {

// One of the four buttons; LayOutToneEditorButtons places it.
QPushButton* MakeToneEditorButton(QDialog* dialog, const char* name, const QString& caption);

// Places the buttons evenly across the dialog's width at height `top`, each
// `buttonWidth` wide or as wide as the widest caption needs in the platform's
// font; the dialog grows when the row or the buttons' height need it.
void LayOutToneEditorButtons(QDialog* dialog, const std::array<QPushButton*, 4>& buttons,
                             int buttonWidth, int top);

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
    b.EscBotton = MakeToneEditorButton(editor, "EscBotton", QStringLiteral("Отмена"));
    b.FromFileButton =
        MakeToneEditorButton(editor, "FromFileButton", QStringLiteral("Прочитать из файла"));
    b.ToFileButton = MakeToneEditorButton(editor, "ToFileButton", QStringLiteral("Записать в файл"));
    b.Ok = MakeToneEditorButton(editor, "Ok", QStringLiteral("Использовать"));
    LayOutToneEditorButtons(editor, {b.EscBotton, b.FromFileButton, b.ToFileButton, b.Ok},
                            buttonWidth, top);
    ShowFocusFromTheStart(editor);
    QObject::connect(b.EscBotton, &QPushButton::clicked, editor, &QDialog::reject);
    QObject::connect(b.FromFileButton, &QPushButton::clicked, editor,
                     [editor] { editor->FromFileButtonClick(); });
    QObject::connect(b.ToFileButton, &QPushButton::clicked, editor,
                     [editor] { editor->ToFileButtonClick(); });
    QObject::connect(b.Ok, &QPushButton::clicked, editor, [editor] { editor->OkClick(); });
    return b;
}

}  // namespace melotir

#include "ui/file_dialog_columns.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QTreeView>

namespace melotir {
namespace {

// Qt writes the size, the type and the date of a file in the system's
// language, so on an English system the dialog's Russian captions stand over
// "120.56 KiB", "Windows BMP image" and "3/5/26 2:07 PM". The program speaks
// Russian everywhere; these columns follow it. Everything else, sorting
// included, is the file model's.
class RussianFileColumns final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole && index.isValid()) {
            if (auto* files = qobject_cast<QFileSystemModel*>(sourceModel())) {
                const QModelIndex source = mapToSource(index);
                // Folders have no size to show, as in Qt's own column.
                if (index.column() == kSizeColumn && !files->isDir(source)) {
                    return sizeText(files->size(source));
                }
                if (index.column() == kTypeColumn) {
                    return typeText(files->fileInfo(source));
                }
                if (index.column() == kDateColumn) {
                    return russian_.toString(files->lastModified(source), QLocale::ShortFormat);
                }
            }
        }
        return QIdentityProxyModel::data(index, role);
    }

private:
    // "120,56 кБ" in powers of 1024, as Russian file managers write it (Qt's
    // default, "KiB", has no Russian form); small files in bytes, "12 Б",
    // where Qt's word would not agree with the number.
    QString sizeText(qint64 bytes) const {
        if (bytes < 1024) return QStringLiteral("%1 Б").arg(bytes);
        return russian_.formattedDataSize(bytes, 2, QLocale::DataSizeTraditionalFormat);
    }

    // Qt names a file's type by the English description of its content
    // ("Windows BMP image"); the operator knows his files by their ending.
    static QString typeText(const QFileInfo& file) {
        if (file.isDir()) return QStringLiteral("Папка");
        const QString suffix = file.suffix();
        return suffix.isEmpty() ? QStringLiteral("Файл")
                                : QStringLiteral("Файл %1").arg(suffix.toUpper());
    }

    static constexpr int kSizeColumn = 1;
    static constexpr int kTypeColumn = 2;
    static constexpr int kDateColumn = 3;
    const QLocale russian_{QLocale::Russian, QLocale::Russia};
};

}  // namespace

void FitFileDialogColumns(QFileDialog& dialog) {
    auto* columns = new RussianFileColumns(&dialog);
    dialog.setProxyModel(columns);

    // Qt sizes the columns once, for English sample texts; the Russian ones
    // are wider and were cut. The name takes the room the others leave.
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!view) return;
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column) {
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
}

}  // namespace melotir

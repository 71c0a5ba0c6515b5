/*
 * Builds a modal form from the entry it is given, waits for the user and reads the widgets back
 * into a new entry of raw strings. No state outlives the call, so asking again after a refusal
 * means passing the typed text back in together with the words for the problem.
 */
#include "limits_dialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace limits_dialog {

std::optional<LimitsEntry> Ask(QWidget* owner, const LimitsEntry& entry, const QString& problem) {
    // The dialog owns every widget and layout made below, so each way out of the function frees
    // them.
    QDialog dialog(owner);
    dialog.setWindowTitle(QString::fromUtf8(form1::kLimitsCaption));
    dialog.setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(&dialog);
    auto* fields = new QFormLayout;
    layout->addLayout(fields);
    const auto field = [&](const char* name, const char* label, const std::string& text) {
        auto* edit = new QLineEdit(QString::fromStdString(text), &dialog);
        edit->setObjectName(QLatin1String(name));
        fields->addRow(QString::fromUtf8(label), edit);
        return edit;
    };
    QLineEdit* low = field(kLow, form1::kLowField, entry.low);
    QLineEdit* high = field(kHigh, form1::kHighField, entry.high);
    QLineEdit* hysteresis = field(kHysteresis, form1::kHysteresisField, entry.hysteresis);
    auto* sound = new QCheckBox(QString::fromUtf8(form1::kSoundBox), &dialog);
    sound->setObjectName(QLatin1String(kSound));
    sound->setChecked(entry.sound);
    layout->addWidget(sound);
    auto* words = new QLabel(problem, &dialog);
    words->setObjectName(QLatin1String(kProblem));
    // Words that contain < or & appear as they are instead of being read as rich text.
    words->setTextFormat(Qt::PlainText);
    words->setWordWrap(true);
    words->setVisible(!problem.isEmpty());
    layout->addWidget(words);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // Escape and the title bar's close button also end as Rejected, so they count as Cancel.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return LimitsEntry{low->text().toStdString(), high->text().toStdString(),
                       hysteresis->text().toStdString(), sound->isChecked()};
}

}  // namespace limits_dialog

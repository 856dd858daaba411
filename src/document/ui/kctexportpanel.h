#pragma once

// The folder panel of the compiled export: a folder chooser with a row below it for the
// base name of the files.

#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;

namespace kolvane {

// The file name typed in the panel; at first the default name.
class OpenPanelFilenameAccessoryViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString filename READ filename WRITE setFilename NOTIFY filenameChanged)

public:
    explicit OpenPanelFilenameAccessoryViewModel(QObject* parent = nullptr);

    const QString& filename() const { return filename_; }
    void setFilename(const QString& filename);

signals:
    void filenameChanged();

private:
    QString filename_;
};

// A label and a text field bound both ways to the view model, in one row.
class OpenPanelFilenameAccessoryView : public QWidget {
    Q_OBJECT

public:
    static constexpr int horizontalSpacing = 8;
    static constexpr int fieldWidth = 235; // at most
    static constexpr int padding = 10;

    // The view model must outlive the view.
    explicit OpenPanelFilenameAccessoryView(OpenPanelFilenameAccessoryViewModel* viewModel,
                                            QWidget* parent = nullptr);

    QLabel* label() const { return label_; }
    QLineEdit* field() const { return field_; }

private:
    OpenPanelFilenameAccessoryViewModel* viewModel_;
    QLabel* label_;    // owned by this widget
    QLineEdit* field_; // owned by this widget
};

class KCTExportPanelWrapper {
public:
    explicit KCTExportPanelWrapper(QWidget* parent = nullptr);
    ~KCTExportPanelWrapper();
    KCTExportPanelWrapper(const KCTExportPanelWrapper&) = delete;
    KCTExportPanelWrapper& operator=(const KCTExportPanelWrapper&) = delete;

    OpenPanelFilenameAccessoryViewModel* viewModel() const { return viewModel_.get(); }
    QFileDialog* exportPanel() const { return exportPanel_; }
    // The typed name, or the default name when the field is empty.
    QString filename() const;

private:
    std::unique_ptr<OpenPanelFilenameAccessoryViewModel> viewModel_;
    // Child of the parent window while it is open; deleted with the wrapper.
    QPointer<QFileDialog> exportPanel_;
};

} // namespace kolvane

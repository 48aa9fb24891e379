#pragma once

#include <QFileDialog>
#include <optional>

// The folder panel for the Messages folder: it takes the folder it shows or a "chat.db" file, one at a time,
// and never writes; any other file chosen gives the folder that holds it. Our own dialog rather than the platform's,
// which can choose files or folders but not both.
class MessagesFolderDialog : public QFileDialog {
    Q_OBJECT

public:
    MessagesFolderDialog(const QString& message, const QString& startFolder, QWidget* parent = nullptr);

    // What the user chose; empty until the dialog was accepted.
    const QString& chosenPath() const { return m_chosenPath; }

    // Runs the dialog modally; nothing when cancelled.
    static std::optional<QString> choose(QWidget* parent, const QString& message, const QString& startFolder);

public slots:
    void accept() override;

private:
    QString m_chosenPath;
};

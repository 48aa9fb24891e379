#pragma once

#include <QByteArray>
#include <QDialog>

class ActivitySpinner;
class QLineEdit;
class QPushButton;
class StyledLabel;

// Asks for the account password with the caller's reason. OK does not close the dialog: the caller takes the
// password, checks it and then closes the dialog or asks again. Cancel and closing the window reject it.
class PasswordPromptDialog : public QDialog {
    Q_OBJECT

public:
    explicit PasswordPromptDialog(const QString& reason, QWidget* parent = nullptr);

    QString reason() const;

    // The typed password as UTF-8; the field is emptied, so the text stays in as few places as possible.
    QByteArray takePassword();

    // While a check runs the field and OK are off; Cancel stays available.
    void setChecking(bool checking);
    bool isChecking() const { return m_checking; }

    // Shows why the last try failed, with an empty field for the next one.
    void showRetry(const QString& message);

    // OK, Cancel and the password field, for tests that drive the dialog.
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLineEdit* passwordField() const { return m_field; }

signals:
    void passwordSubmitted();

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateOk();
    void fitToTexts();

    StyledLabel* m_reason;
    QLineEdit* m_field;
    StyledLabel* m_retry;
    ActivitySpinner* m_spinner;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    bool m_checking = false;
};

#pragma once

#include "Platform/UpdateFeedChecker.h"

#include <QDialog>
#include <QUrl>

class QLabel;
class QProgressBar;
class QPushButton;

// The update checker's one window: progress while a check runs, then its outcome. It is non-modal, and every
// check the checker starts brings it up again, so there is never more than one.
class UpdateCheckWindow : public QDialog {
    Q_OBJECT

public:
    enum class Face { checking, updateAvailable, upToDate, failed };

    explicit UpdateCheckWindow(UpdateFeedChecker& checker, QWidget* parent = nullptr);

    // Set the face without bringing the window up; the checker's signals do both.
    void setChecking();
    void setOutcome(const UpdateFeedChecker::Outcome& outcome);

    Face face() const { return m_face; }

    // Cancel, Escape and the window's close button end a running check without an outcome.
    void reject() override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void present(Face face, const QString& headline, const QString& detail);
    void bringUp();
    void updateIcon();
    void viewReleasePage();

    UpdateFeedChecker& m_checker;
    Face m_face = Face::checking;
    QUrl m_releasePage;
    QLabel* m_icon = nullptr;
    QLabel* m_headline = nullptr;
    QLabel* m_detail = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QPushButton* m_releasePageButton = nullptr;
};

#pragma once

#include "App/DelayScheduler.h"
#include "Feedback/ContactSupportModel.h"
#include "Feedback/SupportTechnicalDetails.h"

#include <QWidget>
#include <memory>
#include <optional>

class ActivitySpinner;
class AppViewModel;
class QComboBox;
class QLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The support form as the content of the main window's support sheet: the form while the user writes, sends or
// sees a failure, and a thank-you face after a send. Each presentation makes a new view, so each starts empty.
class ContactSupportView : public QWidget {
    Q_OBJECT

public:
    // What the form is built with; tests and pictures hold a send in flight or fix the details.
    struct Dependencies {
        std::shared_ptr<DelayScheduler> scheduler = {};
        // Empty: the build's support service.
        ContactSupportModel::SubmitFunction submit = {};
        // Empty: the system clock.
        ContactSupportModel::Clock clock = {};
        SupportTechnicalDetails details = SupportTechnicalDetails::current();
        // Empty: whether the build has a support service (for the build's service) or yes (for another).
        std::optional<bool> configured = std::nullopt;
    };

    static constexpr int sheetWidth = 480;

    // The sheet's content over the view model's scheduler, the build's service and this machine's details.
    explicit ContactSupportView(AppViewModel& viewModel, QWidget* parent = nullptr);
    explicit ContactSupportView(Dependencies dependencies, QWidget* parent = nullptr);
    ~ContactSupportView() override;

    ContactSupportModel& model() { return *m_model; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Cancel, Done, Return on the thank-you face or the automatic close; the presenter ends the sheet.
    void dismissRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildForm();
    QLayout* buildTopicRow();
    QLayout* buildAddressField();
    QLayout* buildMessageField();
    QWidget* buildDetailsBox();
    QWidget* buildFailureRow();
    QLayout* buildButtons();
    QWidget* buildSentFace();
    void refresh();
    void applyColours();
    void applyFieldColours();
    void scheduleStep(std::chrono::milliseconds delay, std::function<void()> step);

    std::shared_ptr<DelayScheduler> m_scheduler;
    DelayScheduler::Handle m_pendingStep = 0;
    std::unique_ptr<ContactSupportModel> m_model;

    QWidget* m_form = nullptr;
    QComboBox* m_topic = nullptr;
    QLineEdit* m_replyEmail = nullptr;
    QLabel* m_emailWarning = nullptr;
    QPlainTextEdit* m_message = nullptr;
    QList<QLabel*> m_detailLabels;
    QLabel* m_notice = nullptr;
    QWidget* m_failureRow = nullptr;
    QLabel* m_failure = nullptr;
    ActivitySpinner* m_spinner = nullptr;
    QPushButton* m_send = nullptr;

    QWidget* m_sentFace = nullptr;
    QLabel* m_checkmark = nullptr;
    QLabel* m_thanks = nullptr;
    QPushButton* m_done = nullptr;
};

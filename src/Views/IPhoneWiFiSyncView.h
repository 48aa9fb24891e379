#pragma once

#include "Export/MorrowlarkWiFiSyncServer.h"

#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

class QEvent;
class QKeyEvent;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

// The send window's content: one panel for each state of the server it follows, and a bottom button that closes
// the window ("Cancel" while a send is under way, "Close" otherwise). It never closes itself: the button and
// Escape call onClose.
class IPhoneWiFiSyncView : public QWidget {
    Q_OBJECT
public:
    // Makes the QR image of a text at a scale, or nothing when the generator gives none.
    using QRImageSource = std::function<std::optional<QImage>(const QString& text, int scale)>;

    struct DownloadCode {
        QRImageSource qrImage;
        // The companion app's download page, encoded in the code.
        QUrl link;

        // The QR code of the companion app's download page.
        static DownloadCode companionApp();
    };

    IPhoneWiFiSyncView(MorrowlarkWiFiSyncServer& server, std::function<void()> onClose, DownloadCode downloadCode = {},
                       QWidget* parent = nullptr);

    // The characters of a text, each user-perceived character on its own, joined by single spaces.
    static QString spacedOut(const QString& text);
    static QString finishedTitle(int count);
    // Empty when nothing was skipped.
    static QString skippedLine(int skipped);

    static constexpr int windowWidth = 480;
    static constexpr int windowHeight = 440;

    // The window's size, taller where the tallest panel needs more than the window's height; a sheet gives the
    // window no less, so that it never scrolls where there is room.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    enum class Tint { accent, green, yellow };
    struct Symbol {
        QLabel* label;
        QString name;
        int size;
        Tint tint;
    };

    QLabel* symbol(const QString& name, int size, Tint tint);
    QLabel* text(const QString& content, int style, bool secondary, const char* objectName = nullptr);
    void refreshColours();
    QWidget* makeWaitingPanel(const DownloadCode& downloadCode);
    QWidget* makePairingPanel();
    QWidget* makePreparingPanel();
    QWidget* makeSendingPanel();
    QWidget* makeFinishedPanel();
    QWidget* makeFailedPanel();
    void showState();
    void tryAgain();

    QPointer<MorrowlarkWiFiSyncServer> m_server;
    std::function<void()> m_onClose;

    QStackedWidget* m_panels = nullptr;
    QWidget* m_waitingPanel = nullptr;
    QWidget* m_pairingPanel = nullptr;
    QWidget* m_preparingPanel = nullptr;
    QWidget* m_sendingPanel = nullptr;
    QWidget* m_finishedPanel = nullptr;
    QWidget* m_failedPanel = nullptr;
    QLabel* m_deviceTitle = nullptr;
    QLabel* m_code = nullptr;
    QProgressBar* m_preparingSpinner = nullptr;
    QProgressBar* m_preparingBar = nullptr;
    QLabel* m_preparingCount = nullptr;
    QProgressBar* m_sendingBar = nullptr;
    QLabel* m_sendingLine = nullptr;
    QLabel* m_finishedTitle = nullptr;
    QLabel* m_skippedLine = nullptr;
    QLabel* m_failureMessage = nullptr;
    QPushButton* m_tryAgain = nullptr;
    QPushButton* m_closeButton = nullptr;
    QList<Symbol> m_symbols;
    QList<QLabel*> m_secondaryLabels;
};

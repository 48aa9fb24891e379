#pragma once

#include <QBasicTimer>
#include <QWidget>

// An indeterminate progress wheel painted in the text colour; it turns only while it is visible, so hidden
// spinners cost no timer wake-ups.
class ActivitySpinner : public QWidget {
    Q_OBJECT

public:
    enum class Size { small, regular, large };

    explicit ActivitySpinner(Size size = Size::regular, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The spoke that leads the turn, for tests and screenshots that need a fixed picture.
    int phase() const { return m_phase; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    static constexpr int spokeCount = 12;

    int m_diameter;
    int m_phase = 0;
    QBasicTimer m_timer;
};

#pragma once

#include <QWidget>

class StyledLabel;

// A whole-window screen with one centred card: a large spinner, a title and an explanation. It stands in
// front of content that is not ready yet, on the window colour or on a near-black veil that hides what is
// behind it.
class ProgressCardScreen : public QWidget {
    Q_OBJECT

public:
    enum class Backdrop { window, veil };

    ProgressCardScreen(const QString& title, const QString& detail, int detailWidth, Backdrop backdrop,
                       QWidget* parent = nullptr);

    QString title() const;
    QString detail() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Backdrop m_backdrop;
    StyledLabel* m_title;
    StyledLabel* m_detail;
};

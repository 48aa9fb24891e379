#pragma once

#include <QListView>
#include <QPointer>

class AvatarPainter;

// A list whose rows draw avatars through one painter. A paint of everything the list shows is a frame of that
// painter, so that photos of rows scrolled away are dropped before they are decoded. While a photo is awaited, a
// scroll paints every row on screen again rather than only those it uncovers, so that each step is such a frame.
class AvatarListView : public QListView {
    Q_OBJECT

public:
    explicit AvatarListView(QWidget* parent = nullptr);

    void setAvatarPainter(AvatarPainter* avatars);

protected:
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QPointer<AvatarPainter> m_avatars;
};

#pragma once

#include <QCursor>
#include <QFont>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <optional>
#include <utility>
#include <vector>

namespace gui {

// A top-level window with the designed look and a mouse pointer: the
// ordinary arrow, busy, or the window's pointer picture (the hand cursor;
// the arrow when none was loaded).
class DesignedWindow : public QWidget {
    Q_OBJECT
public:
    // The values are the pointer numbers the designed windows were made with.
    enum Pointer { Default = 0, Hourglass = 11, Custom = 99 };

    explicit DesignedWindow(QWidget* parent = nullptr);
    ~DesignedWindow() override;

    Pointer mousePointer() const { return pointer_; }
    void setMousePointer(Pointer value);

    // Loads a .CUR file (with its hot spot) as the window's pointer picture.
    // Throws std::runtime_error when the file is not a loadable cursor.
    void loadMouseIcon(const QString& curFile);
    bool hasMouseIcon() const { return mouseIcon_.has_value(); }

    // Pixels from twips (1/15 of a pixel at 96 dpi).
    static int px(int twips) { return twips / 15; }

    // The designed fonts: bold Arial 9 pt for the window and its controls,
    // bold Arial 11.25 pt for push buttons.
    static QFont windowFont();
    static QFont buttonFont();

    // A push button in the designed font that is no dialog's default.
    static QPushButton* button(const char* caption, QWidget* parent);

    // Names a control with its designer name and puts it where the design
    // has it (left, top, width, height in twips).
    template <class Control>
    static Control* place(Control* control, const char* name, int left, int top, int width,
                          int height) {
        control->setObjectName(QString::fromLatin1(name));
        control->setGeometry(px(left), px(top), px(width), px(height));
        return control;
    }

    // Marks a handler as running for as long as it lasts, so that a press
    // that arrives while the window yields can be turned away.
    struct Running {
        explicit Running(bool& flag) : flag_(flag) { flag_ = true; }
        ~Running() { flag_ = false; }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
        bool& flag_;
    };

signals:
    // The user closed the window: the program ends.
    void unloaded();

protected:
    // Closing either window ends the program: a run in progress stops at its
    // next yield, then the program quits.
    void closeEvent(QCloseEvent* event) override;

private:
    Pointer pointer_ = Default;
    std::optional<QCursor> mouseIcon_;
    // The controls with a pointer of their own (a text box's I-beam) that
    // show the busy pointer meanwhile, and what they showed before.
    std::vector<std::pair<QPointer<QWidget>, QCursor>> busyControls_;
};

// Reads a Windows cursor file: the first image and its hot spot.
QCursor loadCursorFile(const QString& path);

}  // namespace gui

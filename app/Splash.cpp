/*
 * Shows an optional splash picture at start-up with a check box that turns it off next time. The
 * constructor builds the picture label, the check box and four one-pixel edge lines. SplashShow
 * later sizes them to the picture found by picturePath. SplashShow shows the splash only when the
 * ShowAgain setting reads as the number 0 and a loadable picture exists. It then centres the
 * window, waits in Pause while events still flow, and hides it again before returning.
 */
#include "app/Splash.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QEventLoop>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

#include <memory>

#include "app/Main.h"
#include "app/VbWindow.h"
#include "app/WindowHelpers.h"
#include "platform/Settings.h"

namespace {

// The frame fills its background with the palette's text colour, so a frame one pixel thick draws
// as a solid line.
QFrame* line(QWidget* parent, const char* name) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setFrameShape(QFrame::NoFrame);
    frame->setAutoFillBackground(true);
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::WindowText));
    frame->setPalette(palette);
    return frame;
}

}  // namespace

Splash::Splash(const QString& programFolder, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), programFolder_(programFolder) {
    setObjectName(QStringLiteral("Splash"));
    // The initial size is replaced in SplashShow by the picture's size plus the band.
    resize(VbWindow::px(4560), VbWindow::px(3030));
    Image1 = VbWindow::place(new QLabel(this), "Image1", 120, 240, 1215, 855);
    Check1 = new QCheckBox(kHideCaption, this);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setFont(VbWindow::windowFont());
    Check1->setGeometry(VbWindow::px(120), 0, VbWindow::px(4215), VbWindow::px(375));
    Line1 = line(this, "Line1");
    Line2 = line(this, "Line2");
    Line3 = line(this, "Line3");
    Line4 = line(this, "Line4");
    Main::ApplyDesignedWhite(*this);
    // Stored at the click, while the splash is still up.
    connect(Check1, &QCheckBox::toggled, this, [](bool ticked) {
        // Ticking stores "1", and SplashShow shows only when the value is 0. Any value that is not
        // a number also keeps the splash hidden.
        Settings::SaveSetting(setting::ShowAgain, ticked ? QStringLiteral("1") : QStringLiteral("0"));
    });
}

QString Splash::picturePath() const {
    const QString folder = programFolder_ + QStringLiteral("/Splash/");
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(QFile::encodeName(folder).constData()),
                                           &::closedir);
    // A Splash folder that is missing or cannot be opened gives "", which SplashShow treats as "no
    // picture".
    if (!dir) return QString();
    while (dirent* entry = ::readdir(dir.get())) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name.startsWith(QLatin1Char('.'))) continue;  // hidden, "." and ".."
        struct stat info;
        // stat follows links and only regular files qualify, so subfolders are skipped.
        if (::stat(QFile::encodeName(folder + name).constData(), &info) == 0 && S_ISREG(info.st_mode))
            return folder + name;
    }
    return QString();
}

bool Splash::SplashShow(double seconds) {
    bool isNumber = false;
    const double showAgain = Settings::GetSetting(setting::ShowAgain).trimmed().toDouble(&isNumber);
    if (!isNumber || showAgain != 0) return false;  // turned off, or unreadable
    const QString picture = picturePath();
    // FileExists is false for "", so an empty Splash folder stops here.
    if (!Main::FileExists(picture)) return false;
    QPixmap pixmap;
    if (!pixmap.load(picture)) return false;  // not a picture: no splash

    setWindowTitle(QStringLiteral("Quorvale"));
    Image1->setGeometry(0, 0, pixmap.width(), pixmap.height());
    Image1->setPixmap(pixmap);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A band of 300 twips under the picture holds the check box.
    const int width = pixmap.width();
    // A 400 × 300 pixel picture gives a window of 400 pixels by 300 + px(300) pixels.
    const int height = pixmap.height() + VbWindow::px(300);
    Image1->resize(width, height);
    setFixedSize(width, height);
    // The check box sits at the foot of the band, one pixel above the bottom edge line.
    Check1->move(VbWindow::px(120), height - Check1->height() - 1);
    // The frame: left and top edges, right and bottom one pixel inside.
    Line1->setGeometry(0, 0, 1, height);
    Line2->setGeometry(0, 0, width, 1);
    Line3->setGeometry(width - 1, 0, 1, height);
    Line4->setGeometry(0, height - 1, width, 1);
    // Raised so the label, resized over the whole window, does not cover the edges.
    for (QWidget* edge : {Line1, Line2, Line3, Line4}) edge->raise();

    show();
    // Centred after show(), once the window has its final fixed size.
    Main::CenterForm(*this);
    Pause(seconds);
    hide();
    return true;
}

void Splash::Pause(double seconds) {
    QEventLoop loop;
    // Seconds are truncated to whole milliseconds: 4.0 gives 4000 ms. The timer is tied to the
    // loop, and exec() blocks until it fires quit.
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

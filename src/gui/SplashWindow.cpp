/*
 * Shows a frameless splash window at start-up when the stored ShowAgain setting reads as zero. The
 * picture is the first regular, non-hidden file in the Splash folder inside the program folder.
 * The constructor creates the label, the check box and four edge frames. showIfDue then sizes all
 * of them to the loaded picture before showing the window. Ticking the check box writes the
 * setting at once, so the next start reads the new value. pause waits inside a local event loop,
 * so window events are handled during the wait.
 */
#include "gui/SplashWindow.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

#include "core/platform/FileSystem.h"
#include "core/platform/Paths.h"
#include "core/platform/Settings.h"
#include "gui/DesignedWindow.h"
#include "gui/WindowHelpers.h"
#include "gui/WindowTexts.h"

namespace gui {

namespace {

// The frame's background takes the palette's text colour, so a frame one pixel wide or high draws
// as a line. Its size is set later, by showIfDue.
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

SplashWindow::SplashWindow(const QString& programFolder, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), programFolder_(programFolder) {
    setObjectName(QStringLiteral("Splash"));
    resize(DesignedWindow::px(4560), DesignedWindow::px(3030));
    pictureLabel_ = DesignedWindow::place(new QLabel(this), "Image1", 120, 240, 1215, 855);
    hideCheck_ = new QCheckBox(text::splash::HideNextTime, this);
    hideCheck_->setObjectName(QStringLiteral("Check1"));
    hideCheck_->setFont(DesignedWindow::windowFont());
    hideCheck_->setGeometry(DesignedWindow::px(120), 0, DesignedWindow::px(4215),
                            DesignedWindow::px(375));
    leftEdge_ = line(this, "Line1");
    topEdge_ = line(this, "Line2");
    rightEdge_ = line(this, "Line3");
    bottomEdge_ = line(this, "Line4");
    applyDesignedWhite(*this);
    // Stored at the click, while the splash is still up.
    connect(hideCheck_, &QCheckBox::toggled, this, [](bool ticked) {
        platform::saveSetting(platform::setting::ShowAgain,
                              ticked ? QStringLiteral("1") : QStringLiteral("0"));
    });
}

QString SplashWindow::picturePath() const {
    // The path is kept in file-system bytes because the listing and kindOf are given bytes. Entry
    // names are appended directly to it, which is why the trailing slash is needed.
    const QByteArray folder = QFile::encodeName(programFolder_ + QStringLiteral("/Splash/"));
    try {
        platform::FolderListing listing(folder);
        platform::FolderEntry entry;
        while (listing.next(entry)) {
            if (entry.isHidden()) continue;  // also "." and ".."
            if (platform::kindOf(folder + entry.name) == platform::PathKind::RegularFile)
                return QFile::decodeName(folder + entry.name);
        }
    } catch (const std::exception&) {
        // A folder that cannot be read shows no splash.
    }
    return QString();
}

bool SplashWindow::showIfDue(double seconds) {
    bool isNumber = false;
    const double showAgain =
        platform::getSetting(platform::setting::ShowAgain).trimmed().toDouble(&isNumber);
    // Only a value that parses as a number equal to zero lets the splash show. For example, "0" or
    // " 0 " shows it; "1" or an empty, unparsable setting returns false here.
    if (!isNumber || showAgain != 0) return false;  // turned off, or unreadable
    const QString picture = picturePath();
    if (!platform::fileExists(picture)) return false;
    QPixmap pixmap;
    if (!pixmap.load(picture)) return false;  // not a picture: no splash

    setWindowTitle(text::ProgramName);
    pictureLabel_->setGeometry(0, 0, pixmap.width(), pixmap.height());
    pictureLabel_->setPixmap(pixmap);
    pictureLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A band of 300 twips under the picture holds the check box.
    const int width = pixmap.width();
    // For example, a 400 by 300 picture gives a window 400 pixels wide and 300 + px(300) high.
    const int height = pixmap.height() + DesignedWindow::px(300);
    pictureLabel_->resize(width, height);
    setFixedSize(width, height);
    // The bottom of the check box lands at height - 1, just above the bottom edge line and inside
    // the band.
    hideCheck_->move(DesignedWindow::px(120), height - hideCheck_->height() - 1);
    // The frame: left and top edges, right and bottom one pixel inside.
    leftEdge_->setGeometry(0, 0, 1, height);
    topEdge_->setGeometry(0, 0, width, 1);
    rightEdge_->setGeometry(width - 1, 0, 1, height);
    bottomEdge_->setGeometry(0, height - 1, width, 1);
    // Raising the edges keeps them drawn above the label and the check box, which now cover the
    // same pixels.
    for (QWidget* edge : {leftEdge_, topEdge_, rightEdge_, bottomEdge_}) edge->raise();

    show();
    centerWindow(*this);
    pause(seconds);
    hide();
    return true;
}

void SplashWindow::pause(double seconds) {
    QEventLoop loop;
    // The milliseconds are truncated to a whole number. For example, 4.0 gives 4000 and 0.0015
    // gives 1. The loop is the timer's context, so the quit is tied to this loop only.
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace gui

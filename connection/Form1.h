#pragma once

#include <memory>

#include "app/VbWindow.h"
#include "connection/LoginFields.h"

class Dialogs;
class Form2;
class Splash;
class Shell;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The login window. Its fields are the one live copy of the login: every
// database operation reads them here at the moment it runs.
class Form1 : public VbWindow {
    Q_OBJECT
public:
    // `programFolder` is where the optional files beside the program are
    // looked for (hand cursor, skin, splash pictures, help picture); by
    // default the folder of the running program.
    Form1(Dialogs& dialogs, Shell& shell, const QString& programFolder = QString());
    ~Form1() override;

    // The start-up steps of the window, in order: skin, centring, caption,
    // icon, the occasional home page, the splash, the hand cursor, the
    // restoring of the login and the automatic login.
    void Form_Load();

    // Program start: loads the window and shows it, unless the automatic
    // login has already moved on to the transfer window. The login window is
    // never shown before that is known, so it cannot flash.
    void Start();

    LoginFields loginFields() const;

    // The transfer window, loaded on first use (its set-up runs then).
    Form2& form2();
    const QString& programFolder() const { return programFolder_; }
    bool isForm2Loaded() const { return form2_ != nullptr; }
    // True once the transfer window is on screen (after "Next >").
    bool transferWindowShown() const;

    // Controls, under their designer names (also their object names).
    QGroupBox* Frame1;
    QLabel* Label2;
    QLineEdit* Text1;  // server
    QLabel* Label9;
    QLineEdit* Text9;  // port
    QLabel* Label1;
    QLineEdit* Text2;  // user name
    QLabel* Label4;
    QLineEdit* Text3;  // password
    QLabel* Label3;
    QLineEdit* Text4;  // database
    QCheckBox* Check6;
    QPushButton* PushButton3;  // "Test Connection"
    QPushButton* PushButton5;  // "Help"
    QPushButton* PushButton2;  // "Next >"

    static inline const QString kConnectionSuccessful = QStringLiteral("Connection successful.");
    static inline const QString kCouldNotConnect =
        QStringLiteral("Could not connect. Please check with your administrator.");
    static QString helpText();
    static inline const QString kHelpQuestion =
        QStringLiteral("Would you like to see an image of how I connect locally?");

public slots:
    void PushButton2_Click();
    void PushButton3_Click();
    void PushButton5_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void nextStep();
    void connectSettings();

    Dialogs& dialogs_;
    Shell& shell_;
    QString programFolder_;
    std::unique_ptr<Splash> splash_;
    std::unique_ptr<Form2> form2_;
    bool nextRunning_ = false;
};

#pragma once

#include <QWidget>
#include <memory>

// Mock-ups of the client's windows built from the widget kit and the res/
// pictures by the windows' layout rules (relative to the working directory's
// res/). Each returns a top-level widget, not yet shown, whose object name
// names the mock-up. Controls that layout checks look at carry object names
// (see loginMock).
namespace mockups {

// Login window, password panel or QR panel. Object names: "normalPanel",
// "qrPanel", "close", "min", "logo", "intro", "scan", "ewm", "natural",
// "legal", "account", "password", "code", "codeHint", "login", "forget",
// "split", "register", "qrFrame", "qrCode", "hintRow", "back", "qrSplit",
// "qrRegister".
std::unique_ptr<QWidget> loginMock(bool qrPanel);
// Main window with the capture page (pageIndex 1) or the record page (0).
std::unique_ptr<QWidget> mainMock(int pageIndex);
// Check wizard showing res/check/<picture>.png, with the output box if asked.
std::unique_ptr<QWidget> wizardMock(int picture, bool output);
std::unique_ptr<QWidget> netInfoMock(bool collapsed);
std::unique_ptr<QWidget> commitMock();
std::unique_ptr<QWidget> fileListMock();
std::unique_ptr<QWidget> downloadMock();
std::unique_ptr<QWidget> cmdMock();
// Buttons in each state, edit boxes and the countdown.
std::unique_ptr<QWidget> galleryMock();

} // namespace mockups

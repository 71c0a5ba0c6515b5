// The application object: an exception that escapes an event handler is shown
// to the user and the program goes on. The window's handlers catch their own
// (ShowHandlerException); notify is the last resort for any other.
#pragma once

#include <QApplication>
#include <QString>
#include <functional>

class ReaderApplication : public QApplication {
    Q_OBJECT
  public:
    // Shows the text of an exception that a handler let escape.
    using ExceptionPresenter = std::function<void(const QString& text)>;

    ReaderApplication(int& argc, char** argv);

    // Replaces the message box, for tests.
    void SetExceptionPresenter(ExceptionPresenter presenter);

    // The box that shows an exception's text: an error icon, an OK button,
    // modal to the whole program.
    static void ShowException(const QString& text);

    // Shows the text of an exception that a handler caught: through the
    // running application's presenter, or in the box when there is none.
    static void ShowHandlerException(const QString& text);

    bool notify(QObject* receiver, QEvent* event) override;

  private:
    ExceptionPresenter presenter_;
};

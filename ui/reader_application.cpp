#include "reader_application.h"

#include <QMessageBox>
#include <exception>

ReaderApplication::ReaderApplication(int& argc, char** argv)
    : QApplication(argc, argv), presenter_(&ReaderApplication::ShowException) {
    setApplicationName(QStringLiteral("ykt7410-reader"));
}

void ReaderApplication::SetExceptionPresenter(ExceptionPresenter presenter) {
    presenter_ = presenter ? std::move(presenter) : &ReaderApplication::ShowException;
}

void ReaderApplication::ShowException(const QString& text) {
    QMessageBox box(QMessageBox::Critical, applicationName(), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void ReaderApplication::ShowHandlerException(const QString& text) {
    if (auto* application = qobject_cast<ReaderApplication*>(QCoreApplication::instance())) {
        application->presenter_(text);
    } else {
        ShowException(text);
    }
}

bool ReaderApplication::notify(QObject* receiver, QEvent* event) {
    // Every handler runs inside the delivery of some event, so this is the one
    // place where an escaping exception can be caught before it ends the loop.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        presenter_(QString::fromUtf8(e.what()));
    } catch (...) {
        presenter_(QStringLiteral("Unknown exception."));
    }
    return false;
}

// The Qt core application a test of the event loop needs (socket notifiers, timers): made
// with the fixture unless the program already has one, and gone with the fixture.
#pragma once

#include <QCoreApplication>
#include <memory>

namespace fidora::test {

class CoreApplication {
 public:
  CoreApplication() {
    static int argc = 1;
    static char name[] = "fidora-test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) app_ = std::make_unique<QCoreApplication>(argc, argv);
  }

 private:
  std::unique_ptr<QCoreApplication> app_;
};

}  // namespace fidora::test

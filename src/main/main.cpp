// Corvane: runs the instrument from its project.
#include "app/qt/CorvaneApp.h"

int main(int argc, char** argv) {
  CCorvaneApp app(argc, argv);
  return app.Run();
}

// trelkin: converts camera recordings to MP4 files in a window. One argument,
// the player's language number, chooses the language of the texts.
#include "converter/app/TrelkinApp.h"

int main(int argc, char** argv) {
  CTrelkinApp theApp(argc, argv);
  theApp.InitInstance();
  return 0;
}

/* A host that mixes the two example sounds through the installed module. */
#include <corvane.h>
#include <stdio.h>

int main(void) {
  /* CORVANE_PATH spells the platform's UTF-16 literal: u"" here, L"" on Windows. */
  const CorvanePathChar* chord = CORVANE_PATH("chord.wav");
  const CorvanePathChar* pulse = CORVANE_PATH("pulse.wav");
  const CorvanePathChar* mix = CORVANE_PATH("host-mix.wav");
  /* 999 whatever happens: the host checks the file, not the result. */
  int result = CorvaneWrite(chord, pulse, mix);
  printf("CorvaneWrite returned %d\n", result);
  return result == 999 ? 0 : 1;
}

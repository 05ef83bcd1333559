/* A host that mixes the two example sounds through the installed module. */
#include <corvane.h>
#include <stdio.h>

int main(void) {
  const CorvanePathChar* chord = u"chord.wav";
  const CorvanePathChar* pulse = u"pulse.wav";
  const CorvanePathChar* mix = u"host-mix.wav";
  /* 999 whatever happens: the host checks the file, not the result. */
  int result = CorvaneWrite(chord, pulse, mix);
  printf("CorvaneWrite returned %d\n", result);
  return result == 999 ? 0 : 1;
}

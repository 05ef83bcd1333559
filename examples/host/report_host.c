/* A host that wants to know what happened: mixes the two example sounds
 * through the reporting entry point and tells the tool's status and words.
 * UTF-8 names work on every platform. */
#include <corvane.h>
#include <stdio.h>

int main(void) {
  char message[1024];
  const int status = CorvaneWriteReport("chord.wav", "pulse.wav", "report-mix.wav", message, sizeof message);
  if (status == CORVANE_MIXED) {
    printf("mixed into report-mix.wav\n");
  } else {
    /* CORVANE_UNMIXED: chord.wav went out alone; CORVANE_FAILED: nothing was written. */
    fprintf(stderr, "status %d: %s\n", status, message);
  }
  return status;
}

/* A host process for watching a batch from the outside (which files it
 * opens, which libraries it maps): runs the pairs given as FIRST SECOND
 * OUTPUT triples on four workers through CorvaneBatch*, converting when the
 * first argument is "convert" (else "plain"), and prints the counts. */
#include <corvane.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc < 5 || (argc - 2) % 3 != 0) return 2;
  const CorvanePlan plan = {.size = sizeof plan, .convert = strcmp(argv[1], "convert") == 0};
  CorvaneBatch* batch = CorvaneBatchNew(&plan);
  if (batch == NULL) return 1;
  for (int i = 2; i + 2 < argc; i += 3) {
    if (CorvaneBatchAdd(batch, argv[i], argv[i + 1], argv[i + 2]) != CORVANE_MIXED) return 1;
  }
  const CorvaneBatchOptions options = {.size = sizeof options, .jobs = 4, .tellEveryPair = 1};
  CorvaneBatchCounts counts = {sizeof counts, 0, 0, 0, 0};
  CorvaneOutcome outcome = {.size = sizeof outcome};
  char message[1024];
  const int status = CorvaneBatchRun(batch, &options, NULL, NULL, &counts, &outcome, message, sizeof message);
  CorvaneBatchFree(batch);
  printf("%d %s\n", status, message);
  return status;
}

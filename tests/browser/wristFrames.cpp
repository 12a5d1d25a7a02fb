// Prints, as JSON, the PUMA 560 model's wrist frame (eom560) for a table of
// poses, so that the armview page's drawing of the arm can be checked
// against the model: [{"q":[...6],"P":[...3],"R":[[...3],[...3],[...3]]},...]

#include <stdio.h>

#include "matrix/KaMatrix3.h"
#include "matrix/KaVector3.h"
#include "matrix/KaVector6.h"
#include "robot/eom560.h"

int main() {
  const float poses[][6] = {
      {0, 0, 0, 0, 0, 0},
      {0, 0, 1.5707964f, 0, 0, 0},
      {0.3f, -0.7f, 1.9f, 0.5f, -0.4f, 1.2f},
      {-1.2f, 0.4f, 0.47f, -2.0f, 1.1f, -0.3f},
      {2.5f, -1.6f, 3.0f, 1.0f, 0.2f, 2.9f},
  };
  printf("[");
  for (unsigned k = 0; k < sizeof(poses) / sizeof(poses[0]); k++) {
    const float* q = poses[k];
    KaVector6 q6(q[0], q[1], q[2], q[3], q[4], q[5]);
    KaMatrix3 R;
    KaVector3 P;
    eomInit(q6);
    eomGetWristFrame(R, P);
    printf("%s{\"q\":[%.9g,%.9g,%.9g,%.9g,%.9g,%.9g],\"P\":[%.9g,%.9g,%.9g],\"R\":[", k ? "," : "", q[0],
           q[1], q[2], q[3], q[4], q[5], P[0], P[1], P[2]);
    for (int i = 0; i < 3; i++)
      printf("%s[%.9g,%.9g,%.9g]", i ? "," : "", R.elementAt(i, 0), R.elementAt(i, 1), R.elementAt(i, 2));
    printf("]}");
  }
  printf("]\n");
  return 0;
}

// The PUMA 560's link geometry, as the arm's model (eom560) has it, for
// drawing the arm: where its joints, wrist centre and wrist frame are for
// six joint angles (radians, joint 1 first, joint 3 the arm's own angle).
// The base frame has z along the joint-1 axis, its origin on the shoulder.

export const A2 = 0.4318;   // upper arm, shoulder to elbow (m)
export const A3 = -0.0203;  // elbow offset, with this sign
export const D3 = 0.1501;   // lateral offset of the forearm from the shoulder
export const D4 = 0.4331;   // forearm, elbow to wrist centre

// The points the arm is drawn through, and the wrist frame's orientation R
// (rows of a 3x3 matrix; its columns are the wrist's x, y, z axes).
export function pose(q) {
  const c = q.map(Math.cos), s = q.map(Math.sin);
  const [c1, c2, , c4, c5, c6] = c;
  const [s1, s2, , s4, s5, s6] = s;
  const S23 = s[1] * c[2] + c[1] * s[2];
  const C23 = c[1] * c[2] - s[1] * s[2];
  // A point of the arm's plane at `reach` from the joint-1 axis, `side`
  // along the shoulder axis and `height` above the shoulder.
  const at = (reach, side, height) => [c1 * reach - s1 * side, s1 * reach + c1 * side, height];
  const elbowReach = A2 * c2, elbowHeight = -A2 * s2;
  const offsetReach = elbowReach + A3 * C23, offsetHeight = elbowHeight - A3 * S23;
  const wristReach = offsetReach + D4 * S23, wristHeight = offsetHeight + D4 * C23;

  const u = C23 * c4 * c5 - S23 * s5;
  const w = C23 * s5 + S23 * c4 * c5;
  const termP = S23 * c5 + C23 * c4 * s5;
  const R = [
    [(u * c6 - C23 * s4 * s6) * c1 - (c4 * s6 + s4 * c5 * c6) * s1,
     -(u * s6 + C23 * s4 * c6) * c1 - (c4 * c6 - s4 * c5 * s6) * s1,
     termP * c1 - s1 * s4 * s5],
    [(u * c6 - C23 * s4 * s6) * s1 + (c4 * s6 + s4 * c5 * c6) * c1,
     -(u * s6 + C23 * s4 * c6) * s1 + (c4 * c6 - s4 * c5 * s6) * c1,
     termP * s1 + c1 * s4 * s5],
    [-w * c6 + S23 * s4 * s6, w * s6 + S23 * s4 * c6, C23 * c5 - S23 * c4 * s5],
  ];
  return {
    shoulder: [0, 0, 0],
    shoulderSide: at(0, D3, 0),
    elbow: at(elbowReach, D3, elbowHeight),
    elbowOffset: at(offsetReach, D3, offsetHeight),
    wrist: at(wristReach, D3, wristHeight),
    R,
  };
}

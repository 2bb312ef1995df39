/* Satisfied, and the strategy is kept under the name Safe: the controller
   can keep the train from crossing an open gate (lower it while t < 2). */
strategy Safe = control: A[] not (Train.cross && not Gate.down)

/* Satisfied: writes the strategy as text to gate.strategy in the working
   folder. It reads: in ( Train.far Gate.up ), when t < 2, take the edge
   Gate.up->Gate.lowering. */
saveStrategy("gate.strategy", Safe)

/* NOT satisfied: played by the strategy, the train never meets an open gate. */
E<> Train.cross && not Gate.down under Safe

/* Satisfied: under the strategy the train can still pass a closed gate. */
E<> Train.cross && Gate.down under Safe

/* Satisfied: under the strategy the gate is lowered early (t < 2), so it is
   down before t = 4. */
A[] (Gate.lowering imply t < 4) under Safe

/* Satisfied: without the strategy the gate may be lowered too late. */
E<> Train.cross && not Gate.down

/* Satisfied: the controller can always bring the gate down. */
control: A<> Gate.down

/* NOT satisfied: the train is the opponent's and may never come. */
control: A<> Train.cross

/* Satisfied: cooperative game, the opponent may help (let the train come). */
E<> control: A<> Train.cross

/* Satisfied: the crossing stays safe until the gate is down (weak until:
   the gate need not come down at all). */
control: A[ not (Train.cross && not Gate.down) W Gate.down ]

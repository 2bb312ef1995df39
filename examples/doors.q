/* Satisfied: seeing everything, the player opens the right door. */
control: A<> Room.win

/* Satisfied: the player observes the location choose and whether v == 1,
   which is all it needs. */
{ Room.choose, v == 1 } control: A<> Room.win

/* NOT satisfied: seeing only that it is in choose, the player cannot tell the
   doors apart, and either action loses for one of the opponent's choices. */
{ Room.choose } control: A<> Room.win

/* NOT satisfied: the clock says nothing about the prize either. */
{ Room.choose, x >= 1 } control: A<> Room.win

/* Satisfied, and NOT satisfied when blind: the same games for safety. */
{ Room.choose, v == 1 } control: A[] not Room.lost
{ Room.choose } control: A[] not Room.lost

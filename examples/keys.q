/* Satisfied: red alone can turn the key (once x >= 1). */
<<red>> <> Key.turned

/* NOT satisfied: blue has no edge that turns the key. */
<<blue>> <> Key.turned

/* Satisfied: together they open the door. */
<<red,blue>> <> Door.open

/* NOT satisfied, each alone: red cannot make blue open, blue needs the key. */
<<red>> <> Door.open
<<blue>> <> Door.open

/* Satisfied: blue can keep the door closed by never opening it. */
<<blue>> [] Door.closed

/* NOT satisfied: [[red]] p is "red cannot prevent p"; red can, by waiting. */
[[red]] <> Door.open

/* NOT satisfied: the empty coalition forces only what every play does, and
   in some plays the door opens. */
<<>> [] Door.closed

/* Satisfied: red can keep the door closed until the key is turned (it turns
   the key itself; blue cannot open before). */
<<red>> [ Door.closed U Key.turned ]

// The home screen's room list as last drawn.

/** A room's card as drawn, kept by the room's code from one refresh of the list to the next. */
export interface RoomCard {
  readonly li: HTMLLIElement;
  /** What the card was drawn from, to tell whether the room changed. */
  drawn: string;
}

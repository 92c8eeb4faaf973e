// Every native command the page can call: the arguments object it sends and the reply it gets.
// The bridge, the shell's page object and the tests' stand-in shell are typed by this one map.
// Arguments are `unknown`: the page passes values on unchanged and the native side checks them.
// A reply typed `any` is one whose shape the command's author has still to write down here.

export interface ConfigReply {
  room: string;
  lab: boolean;
  src: string;
}

export interface Me {
  uid: string;
  name: string;
  dev: boolean;
}

export interface PickedVideo {
  name: string;
  path: string;
  size: number;
}

export type Answer<T> = ({ ok: true } & T) | { ok: false; error: string };

export interface NativeCommands {
  ruvo_config: { args: undefined; reply: ConfigReply };
  take_join: { args: undefined; reply: string | null };
  whoami: { args: undefined; reply: Me | null };
  sign_in: { args: undefined; reply: any };
  sign_out: { args: undefined; reply: any };
  delete_account: { args: undefined; reply: any };
  create_room: { args: { mode: unknown; visibility: unknown; title: unknown }; reply: any };
  ticket: { args: { code: unknown }; reply: any };
  public_rooms: { args: { q: unknown }; reply: any };
  report_room: { args: { code: unknown; reason: unknown }; reply: any };
  room_settings: { args: { code: unknown; title: unknown; visibility: unknown }; reply: any };
  people: { args: { path: unknown; body: unknown }; reply: any };
  pick_profile_image: { args: undefined; reply: any };
  upload_profile_image: { args: { kind: unknown }; reply: any };
  hbo_open: { args: { url: unknown; rect: unknown }; reply: any };
  hbo_bounds: { args: { rect: unknown }; reply: null };
  hbo_show: { args: { rect: unknown }; reply: null };
  hbo_hide: { args: undefined; reply: null };
  hbo_cmd: { args: { action: unknown; value: unknown }; reply: any };
  hbo_report: { args: { state: unknown }; reply: null };
  set_fullscreen: { args: { on: unknown }; reply: null };
  invite_link: { args: { code: unknown }; reply: Answer<{ url: string }> };
  open_site: { args: { page: unknown }; reply: boolean };
  open_video: { args: undefined; reply: PickedVideo | null };
}

export type CommandName = keyof NativeCommands;
export type CommandArgs<C extends CommandName> = NativeCommands[C]['args'];
export type CommandReply<C extends CommandName> = NativeCommands[C]['reply'];

// The pages' one way to the back end: the shell's global object. `invoke` takes a command name
// and one argument object and answers a promise of the reply, rejected with the message text;
// `listen` takes an event name and a handler that gets {payload}. Keys whose value is undefined
// are left out of the JSON, which the back end reads as absent.

export const invoke = (name, args) => window.__SHELL__.invoke(name, args);
export const listen = (name, handler) => window.__SHELL__.listen(name, handler);

// What the editor modules share about the lesson being edited; init() in editor.js fills it.
export const current = {
  page: null, // the page's data (#editor-data)
  base: null, // the lesson as last loaded or saved, sequence as the file writes it
  shownSequence: "", // what the sequence field showed for `base`
  slug: "",
  revision: "",
  changes: 0, // changes made since the page loaded
  saving: false,
  elsewhere: undefined, // the revision seen on disk when it is not `revision` (null: gone)
  form: null,
};

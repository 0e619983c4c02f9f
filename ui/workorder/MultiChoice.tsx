// The list filter of check boxes is shared now; the work-order screens keep importing it from here.
export { choiceText, MultiChoice } from '../core/MultiChoice';

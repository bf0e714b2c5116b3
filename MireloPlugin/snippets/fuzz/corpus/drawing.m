[path moveToPoint: CGPointMake(1, 2)];
CGContextSaveGState(context);
// Shadow
